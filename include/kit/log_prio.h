/* Log priorities as the Android log numbers them, for Logger in C and C++;
 * handed to the log unchanged. */
#pragma once

enum eLogPrio {
  LOGP_UNKNOWN = 0,
  LOGP_DEFAULT = 1,
  LOGP_VERBOSE = 2,
  LOGP_DEBUG = 3,
  LOGP_INFO = 4,
  LOGP_WARN = 5,
  LOGP_ERROR = 6,
  LOGP_FATAL = 7,
  LOGP_SILENT = 8,
};
