// kivo-host's account of a call, from records as the journal keeps them.
#include "call_trace.h"

#include <gtest/gtest.h>

#include <string>

#include "bass/bass_types.h"

namespace {

// Builds call records by hand and checks the exact text that DescribeBassCall makes of them. Row
// numbers come from expanding bass_functions.def, so a record's index is the function's place in
// that list. Record encodes typed arguments and a result into a BassStubCall, a TraceCase pairs
// that record with the expected text, and one parameterised test compares the two for the whole
// table. A plain test at the end covers how error numbers are named.
enum Row : int {
// Both kinds of entry have to yield an enumerator: leaving out the adapted ones would shift the
// number of the rows after them.
#define BASS_FUNCTION(R, name, params, args) kRow##name,
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) kRow##name,
#include "bass/bass_functions.def"
};

// A record of function `row` with these arguments, encoded by their types as
// the journal encodes them.
template <class R, class... A>
BassStubCall Record(int row, const char* name, R result, int error, A... args) {
  // The braces value-initialise the record, so argument slots past argCount hold no leftover stack
  // contents.
  BassStubCall call{};
  // Nothing here ties row to name, so a caller must pass a pair that belongs together.
  call.index = row;
  call.name = name;
  call.argCount = sizeof...(A);
  // The extra 0 keeps the array from having no elements when there are no arguments, as for
  // BASS_Apply3D. The loop stops at sizeof...(A) and does not copy it.
  const uint64_t encoded[] = {BassStubEncode(args)..., 0};
  for (size_t i = 0; i < sizeof...(A); ++i)
    call.args[i] = encoded[i];
  // The type deduced for the result matters too: ~QWORD(0) is a 64-bit failure and
  // DWORD(0xFFFFFFFF) a 32-bit one, and both are expected to be told as -1.
  call.result = BassStubEncode(result);
  call.error = error;
  return call;
}

// The call is the input and told is the complete expected text; what merely labels the case in
// test output.
struct TraceCase {
  const char* what;
  BassStubCall call;
  std::string told;
};

// GoogleTest finds this by argument-dependent lookup and prints the label where it would otherwise
// dump the struct's bytes.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.what; }

class CallTrace : public testing::TestWithParam<TraceCase> {};

// The whole text is compared, so names, order and separators count as well as values. How one
// argument is told can depend on another: with mem 0 the file pointer is quoted as a name, with
// mem 1 the address 0x1000 must be printed as a number and not read.
TEST_P(CallTrace, TellsEachArgumentByTypeAndMeaning) {
  EXPECT_EQ(DescribeBassCall(GetParam().call), GetParam().told);
}

const char kQuoted[] = "a \"b\"\\\n.ogg";
// Two texts, each ended by a NUL, and then the literal's own NUL as the empty text that ends the
// list. The same pointer is told as both texts for BASS_TAG_HTTP and as the first alone for
// BASS_TAG_META.
const char* const kHeaders = "HTTP/1.0 200 OK\0icy-name: A \"B\"\0";
// Only the array's address is expected in the text, not the floats in it.
const float kLevels[2] = {};
// Must stay longer than the 120 characters the expected text keeps, or the dots after the closing
// quote would not be tested.
const char kLong[] = "0123456789012345678901234567890123456789012345678901234567890123456789"
                     "012345678901234567890123456789012345678901234567890123456789";

// Arguments are cast to the parameter types of the BASS function because Record encodes by deduced
// type, and a bare 7 would go in as an int. The level 0x40002000 splits into its low half 0x2000,
// left 8192, and its high half 0x4000, right 16384; 0xFFFFFFFF with an error is a failure and not
// two halves.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallTrace,
    testing::Values(
        TraceCase{"float, handle and named attribute",
                  Record(kRowChannelSetAttribute, "BASS_ChannelSetAttribute", BOOL(1), BASS_OK,
                         DWORD(0x80000001), DWORD(BASS_ATTRIB_VOL), 0.25f),
                  "BASS_ChannelSetAttribute(handle 0x80000001, attrib BASS_ATTRIB_VOL, value "
                  "0.25) = 1"},
        TraceCase{"file name quoted, flags named and a bit BASS does not name, failure",
                  Record(kRowStreamCreateFile, "BASS_StreamCreateFile", DWORD(0),
                         BASS_ERROR_FILEOPEN, BOOL(0), static_cast<const void*>(kQuoted), QWORD(0),
                         QWORD(0), DWORD(BASS_SAMPLE_LOOP | BASS_STREAM_AUTOFREE | 0x4000000)),
                  "BASS_StreamCreateFile(mem 0, file \"a \\\"b\\\"\\\\\\x0a.ogg\", offset 0, "
                  "length 0, flags BASS_SAMPLE_LOOP|BASS_STREAM_AUTOFREE|0x4000000) = 0, error 2 "
                  "BASS_ERROR_FILEOPEN"},
        TraceCase{"memory is no file name",
                  Record(kRowStreamCreateFile, "BASS_StreamCreateFile", DWORD(0x10001), BASS_OK,
                         BOOL(1), reinterpret_cast<const void*>(uintptr_t(0x1000)), QWORD(0),
                         QWORD(44), DWORD(0)),
                  "BASS_StreamCreateFile(mem 1, file 0x1000, offset 0, length 44, flags 0) = "
                  "0x10001"},
        TraceCase{"mode with flags, failed position as -1",
                  Record(kRowChannelGetPosition, "BASS_ChannelGetPosition", ~QWORD(0),
                         BASS_ERROR_HANDLE, DWORD(7), DWORD(BASS_POS_BYTE | BASS_POS_DECODE)),
                  "BASS_ChannelGetPosition(handle 0x7, mode BASS_POS_BYTE|BASS_POS_DECODE) = -1, "
                  "error 5 BASS_ERROR_HANDLE"},
        TraceCase{"sync type 0 named, with its flag",
                  Record(kRowChannelSetSync, "BASS_ChannelSetSync", DWORD(2), BASS_OK, DWORD(7),
                         DWORD(BASS_SYNC_POS | BASS_SYNC_ONETIME), QWORD(4410),
                         static_cast<SYNCPROC*>(nullptr), static_cast<void*>(nullptr)),
                  "BASS_ChannelSetSync(handle 0x7, type BASS_SYNC_POS|BASS_SYNC_ONETIME, param "
                  "4410, proc null, user null) = 0x2"},
        TraceCase{"signed device, Init's flags, Init's error",
                  Record(kRowInit, "BASS_Init", BOOL(0), BASS_ERROR_DRIVER, -1, DWORD(44100),
                         DWORD(BASS_DEVICE_MONO | BASS_DEVICE_FREQ), static_cast<void*>(nullptr),
                         static_cast<const void*>(nullptr)),
                  "BASS_Init(device -1, freq 44100, flags BASS_DEVICE_MONO|BASS_DEVICE_FREQ, "
                  "window null, clsid null) = 0, error 3 BASS_ERROR_DRIVER"},
        TraceCase{"ErrorGetCode answers an error",
                  Record(kRowErrorGetCode, "BASS_ErrorGetCode", BASS_ERROR_UNKNOWN, BASS_OK),
                  "BASS_ErrorGetCode() = -1 BASS_ERROR_UNKNOWN"},
        TraceCase{"a text option's pointer is a text, cut when long",
                  Record(kRowSetConfigPtr, "BASS_SetConfigPtr", BOOL(1), BASS_OK,
                         DWORD(BASS_CONFIG_NET_AGENT), static_cast<const void*>(kLong)),
                  "BASS_SetConfigPtr(option BASS_CONFIG_NET_AGENT, value \"" +
                      std::string(kLong, 120) + "\"...) = 1"},
        TraceCase{"a null text",
                  Record(kRowStreamCreateURL, "BASS_StreamCreateURL", DWORD(0), BASS_ERROR_ILLPARAM,
                         static_cast<const char*>(nullptr), DWORD(0), DWORD(BASS_STREAM_DECODE),
                         static_cast<DOWNLOADPROC*>(nullptr), static_cast<void*>(nullptr)),
                  "BASS_StreamCreateURL(url null, offset 0, flags BASS_STREAM_DECODE, proc null, "
                  "user null) = 0, error 20 BASS_ERROR_ILLPARAM"},
        TraceCase{"a length with the end flag",
                  Record(kRowStreamPutData, "BASS_StreamPutData", DWORD(8), BASS_OK, DWORD(7),
                         static_cast<const void*>(nullptr), DWORD(8 | BASS_STREAMPROC_END)),
                  "BASS_StreamPutData(handle 0x7, buffer null, length 8|BASS_STREAMPROC_END) = 8"},
        TraceCase{"level flags, a float parameter, a pointer to floats",
                  Record(kRowChannelGetLevelEx, "BASS_ChannelGetLevelEx", BOOL(1), BASS_OK,
                         DWORD(7), const_cast<float*>(kLevels), 0.02f,
                         DWORD(BASS_LEVEL_STEREO | BASS_LEVEL_RMS)),
                  "BASS_ChannelGetLevelEx(handle 0x7, levels " +
                      [] {
                        // The address of kLevels is not known when the table is written, so the
                        // expected text is formatted at run time. With 64-bit pointers it takes at
                        // most 19 bytes: 0x, 16 digits and the NUL.
                        char text[32];
                        snprintf(text, sizeof text, "%#zx", reinterpret_cast<size_t>(kLevels));
                        return std::string(text);
                      }() +
                      ", length 0.02, flags BASS_LEVEL_STEREO|BASS_LEVEL_RMS) = 1"},
        TraceCase{"a function of no arguments and no result",
                  Record(kRowApply3D, "BASS_Apply3D", 0, BASS_OK), "BASS_Apply3D()"},
        TraceCase{"an FFT length by its name, with its flags",
                  Record(kRowChannelGetData, "BASS_ChannelGetData", DWORD(16384), BASS_OK, DWORD(7),
                         static_cast<void*>(nullptr),
                         DWORD(BASS_DATA_FFT2048 | BASS_DATA_FFT_COMPLEX)),
                  "BASS_ChannelGetData(handle 0x7, buffer null, length "
                  "BASS_DATA_FFT2048|BASS_DATA_FFT_COMPLEX) = 16384"},
        TraceCase{"a length of sample data stays a number",
                  Record(kRowChannelGetData, "BASS_ChannelGetData", DWORD(4096), BASS_OK, DWORD(7),
                         static_cast<void*>(nullptr), DWORD(4096 | BASS_DATA_FLOAT)),
                  "BASS_ChannelGetData(handle 0x7, buffer null, length 4096|BASS_DATA_FLOAT) = "
                  "4096"},
        TraceCase{"a level as its two halves",
                  Record(kRowChannelGetLevel, "BASS_ChannelGetLevel", DWORD(0x40002000), BASS_OK,
                         DWORD(7)),
                  "BASS_ChannelGetLevel(handle 0x7) = left 8192 right 16384"},
        TraceCase{"a failed level",
                  Record(kRowChannelGetLevel, "BASS_ChannelGetLevel", DWORD(0xFFFFFFFF),
                         BASS_ERROR_HANDLE, DWORD(7)),
                  "BASS_ChannelGetLevel(handle 0x7) = -1, error 5 BASS_ERROR_HANDLE"},
        TraceCase{"every text of a list of tags",
                  Record(kRowChannelGetTags, "BASS_ChannelGetTags", kHeaders, BASS_OK, DWORD(7),
                         DWORD(BASS_TAG_HTTP)),
                  "BASS_ChannelGetTags(handle 0x7, tags BASS_TAG_HTTP) = {\"HTTP/1.0 200 OK\", "
                  "\"icy-name: A \\\"B\\\"\"}"},
        TraceCase{"a tag that is one text",
                  Record(kRowChannelGetTags, "BASS_ChannelGetTags", kHeaders, BASS_OK, DWORD(7),
                         DWORD(BASS_TAG_META)),
                  "BASS_ChannelGetTags(handle 0x7, tags BASS_TAG_META) = \"HTTP/1.0 200 OK\""}));

// This plain test can share the name CallTrace because the parameterised suite is registered with
// its prefix, as Cases/CallTrace. A number without a name is told bare, with no space after it.
TEST(CallTrace, NamesErrorsThatHaveNames) {
  EXPECT_EQ(DescribeBassError(BASS_ERROR_HANDLE), "5 BASS_ERROR_HANDLE");
  EXPECT_EQ(DescribeBassError(BASS_OK), "0 BASS_OK");
  EXPECT_EQ(DescribeBassError(12), "12"); // a number BASS gives no name
}

// The clock as the device's frames in milliseconds, at any rate; before a
// device started, its start.
TEST(CallTrace, TellsTheDevicesClock) {
  EXPECT_EQ(DescribeTime(22050, 44100), "at 500.0 ms");
  EXPECT_EQ(DescribeTime(441, 48000), "at 9.2 ms");
  EXPECT_EQ(DescribeTime(0, 0), "at 0.0 ms");
}

TEST(CallTrace, TellsEachKindOfProcedure) {
  EXPECT_EQ(DescribeBassCallback({"sync", 0x4, 0x10001, 0, 44100}), "sync 0x4 fires on 0x10001");
  EXPECT_EQ(DescribeBassCallback({"dsp", 0x2, 0x10001, 0, 44100}), "dsp 0x2 runs on 0x10001");
  EXPECT_EQ(DescribeBassCallback({"stream", 0x10003, 0x10003, 0, 44100}),
            "stream 0x10003 calls its procedure");
}

} // namespace
