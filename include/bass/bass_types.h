/* BASS 2.4's types, numbers and structures, valid C and C++. It names no
 * function, so an implementation of BASS includes it as well as its callers;
 * mods include "bass/bass.h", which adds the 86 entries of libSonarch64.so.
 * A function that answers a DWORD or QWORD answers all ones (-1) on failure
 * unless its description says otherwise; BASS_ErrorGetCode then tells why. */
#ifndef SONARCH_BASS_TYPES_H
#define SONARCH_BASS_TYPES_H

#include <stddef.h>

typedef int BOOL;            /* BASS's 4-byte truth value: 0 or 1, never a C++ bool */
typedef unsigned int DWORD;  /* 32-bit values and every handle */
typedef unsigned long QWORD; /* 64-bit byte positions and lengths */
typedef unsigned short WORD; /* 16-bit fields of WAVEFORMATEX */
typedef unsigned char BYTE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
/* Callbacks carry no calling convention on Android and Linux; code written
 * as `void CALLBACK MySync(...)` compiles unchanged. */
#ifndef CALLBACK
#define CALLBACK
#endif

/* The interface version: BASS 2.4. Code that checks the library it runs on
 * compares it with HIWORD(BASS_GetVersion()). */
#define BASSVERSION 0x204
#define BASSVERSIONTEXT "2.4"

/* The halves of a DWORD: a level's left and right sides, a music position's
 * order and row (BASS_POS_MUSIC_ORDER). */
#ifndef LOWORD
#define LOWORD(a) ((DWORD)(a)&0xffff)
#endif
#ifndef HIWORD
#define HIWORD(a) (((DWORD)(a) >> 16) & 0xffff)
#endif
#ifndef MAKELONG
#define MAKELONG(lo, hi) ((DWORD)(((DWORD)(lo)&0xffff) | ((DWORD)(hi) << 16)))
#endif

typedef DWORD HMUSIC;   /* a music (MOD, S3M, XM, IT) */
typedef DWORD HSAMPLE;  /* a sample */
typedef DWORD HCHANNEL; /* a playback of a sample */
typedef DWORD HSTREAM;  /* a stream */
typedef DWORD HRECORD;  /* a recording */
typedef DWORD HSYNC;    /* a sync of a channel */
typedef DWORD HDSP;     /* a DSP callback of a channel */
typedef DWORD HFX;      /* an effect of a channel */
typedef DWORD HPLUGIN;  /* a plug-in */

/* Callbacks, as function types: parameters are `STREAMPROC* proc`. */
typedef DWORD STREAMPROC(HSTREAM handle, void* buffer, DWORD length, void* user);
typedef void SYNCPROC(HSYNC handle, DWORD channel, DWORD data, void* user);
typedef void DSPPROC(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
typedef void DOWNLOADPROC(const void* buffer, DWORD length, void* user);

/* Error codes (BASS_ErrorGetCode: the last error of the calling thread). */
#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_BUFLOST 4
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_FORMAT 6
#define BASS_ERROR_POSITION 7
#define BASS_ERROR_INIT 8
#define BASS_ERROR_START 9
#define BASS_ERROR_SSL 10
#define BASS_ERROR_REINIT 11
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_NOTAUDIO 17
#define BASS_ERROR_NOCHAN 18
#define BASS_ERROR_ILLTYPE 19
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_NO3D 21
#define BASS_ERROR_NOEAX 22
#define BASS_ERROR_DEVICE 23
#define BASS_ERROR_NOPLAY 24
#define BASS_ERROR_FREQ 25
#define BASS_ERROR_NOTFILE 27
#define BASS_ERROR_NOHW 29
#define BASS_ERROR_EMPTY 31
#define BASS_ERROR_NONET 32
#define BASS_ERROR_CREATE 33
#define BASS_ERROR_NOFX 34
#define BASS_ERROR_NOTAVAIL 37
#define BASS_ERROR_DECODE 38
#define BASS_ERROR_DX 39
#define BASS_ERROR_TIMEOUT 40
#define BASS_ERROR_FILEFORM 41
#define BASS_ERROR_SPEAKER 42
#define BASS_ERROR_VERSION 43
#define BASS_ERROR_CODEC 44
#define BASS_ERROR_ENDED 45
#define BASS_ERROR_BUSY 46
#define BASS_ERROR_UNSTREAMABLE 47
#define BASS_ERROR_PROTOCOL 48
#define BASS_ERROR_DENIED 49
#define BASS_ERROR_UNKNOWN (-1)

/* Config options (BASS_SetConfig and BASS_GetConfig; "pointer" ones through
 * BASS_SetConfigPtr and BASS_GetConfigPtr). */
#define BASS_CONFIG_BUFFER 0       /* playback buffer length, ms */
#define BASS_CONFIG_UPDATEPERIOD 1 /* update period of playback buffers, ms */
#define BASS_CONFIG_GVOL_SAMPLE 4  /* global volume of samples, 0-10000 */
#define BASS_CONFIG_GVOL_STREAM 5  /* global volume of streams, 0-10000 */
#define BASS_CONFIG_GVOL_MUSIC 6   /* global volume of music, 0-10000 */
#define BASS_CONFIG_CURVE_VOL 7    /* logarithmic volume curve */
#define BASS_CONFIG_CURVE_PAN 8    /* logarithmic pan curve */
#define BASS_CONFIG_FLOATDSP 9     /* DSP and FX get 32-bit float data */
#define BASS_CONFIG_3DALGORITHM 10 /* a BASS_3DALG_ value */
#define BASS_CONFIG_NET_TIMEOUT 11 /* wait for a server to answer and deliver, ms */
#define BASS_CONFIG_NET_BUFFER 12  /* internet stream buffer length, ms */
#define BASS_CONFIG_PAUSE_NOPLAY 13
#define BASS_CONFIG_NET_PREBUF 15         /* share of the buffer filled before playback, % */
#define BASS_CONFIG_NET_AGENT 16          /* pointer: user-agent text */
#define BASS_CONFIG_NET_PROXY 17          /* pointer: "user:pass@server:port", null for none */
#define BASS_CONFIG_NET_PASSIVE 18        /* passive FTP */
#define BASS_CONFIG_NET_PLAYLIST 21       /* 0 never, 1 in StreamCreateURL, 2 also in files */
#define BASS_CONFIG_MUSIC_VIRTUAL 22      /* virtual channels of music, 1-512 */
#define BASS_CONFIG_VERIFY 23             /* bytes scanned to detect a file's format */
#define BASS_CONFIG_UPDATETHREADS 24      /* number of update threads */
#define BASS_CONFIG_DEV_BUFFER 27         /* device buffer, ms */
#define BASS_CONFIG_DEV_DEFAULT 36        /* follow the default device */
#define BASS_CONFIG_NET_READTIMEOUT 37    /* longest wait for data once connected, ms */
#define BASS_CONFIG_HANDLES 41            /* read-only: open handles */
#define BASS_CONFIG_UNICODE 42            /* wide device names */
#define BASS_CONFIG_SRC 43                /* resampling quality of channels */
#define BASS_CONFIG_SRC_SAMPLE 44         /* resampling quality of samples */
#define BASS_CONFIG_FLOAT 54              /* read-only: floating-point is supported */
#define BASS_CONFIG_NET_SEEK 56           /* seek internet streams by reconnecting */
#define BASS_CONFIG_NET_PLAYLIST_DEPTH 59 /* nesting depth of playlists */
#define BASS_CONFIG_NET_PREBUF_WAIT 60    /* StreamCreateURL waits for the prebuffer */
#define BASS_CONFIG_LIBSSL 64             /* pointer: path of the SSL add-on */
#define BASS_CONFIG_NET_META 71           /* ask for Shoutcast metadata */
#define BASS_CONFIG_NET_RESTRATE 72       /* restricted download rate, % of real time */
#define BASS_CONFIG_NORAMP 74             /* no volume ramping at start and stop */

/* BASS_Init flags. */
#define BASS_DEVICE_8BITS 1
#define BASS_DEVICE_MONO 2
#define BASS_DEVICE_3D 4
#define BASS_DEVICE_16BITS 8
#define BASS_DEVICE_REINIT 0x80
#define BASS_DEVICE_LATENCY 0x100
#define BASS_DEVICE_SPEAKERS 0x800
#define BASS_DEVICE_NOSPEAKER 0x1000
#define BASS_DEVICE_FREQ 0x4000
#define BASS_DEVICE_STEREO 0x8000

/* BASS_DEVICEINFO flags. */
#define BASS_DEVICE_ENABLED 1
#define BASS_DEVICE_DEFAULT 2
#define BASS_DEVICE_INIT 4

/* Flags of samples, streams and music. */
#define BASS_SAMPLE_8BITS 1
#define BASS_SAMPLE_MONO 2
#define BASS_SAMPLE_LOOP 4
#define BASS_SAMPLE_3D 8
#define BASS_SAMPLE_SOFTWARE 0x10
#define BASS_SAMPLE_MUTEMAX 0x20
#define BASS_SAMPLE_FX 0x80
#define BASS_SAMPLE_FLOAT 0x100
#define BASS_SAMPLE_OVER_VOL 0x10000  /* when max is reached: take the quietest playback */
#define BASS_SAMPLE_OVER_POS 0x20000  /* ... the one that has played longest */
#define BASS_SAMPLE_OVER_DIST 0x30000 /* ... the farthest (3D) */

/* Flags of streams. */
#define BASS_STREAM_PRESCAN 0x20000
#define BASS_STREAM_AUTOFREE 0x40000
#define BASS_STREAM_RESTRATE 0x80000
#define BASS_STREAM_BLOCK 0x100000 /* download in small blocks, keep no whole file */
#define BASS_STREAM_DECODE 0x200000
#define BASS_STREAM_STATUS 0x800000 /* the download callback also gets the headers */
#define BASS_UNICODE 0x80000000u    /* file names are UTF-16 */

/* Flags of music. */
#define BASS_MUSIC_FLOAT BASS_SAMPLE_FLOAT
#define BASS_MUSIC_MONO BASS_SAMPLE_MONO
#define BASS_MUSIC_LOOP BASS_SAMPLE_LOOP
#define BASS_MUSIC_3D BASS_SAMPLE_3D
#define BASS_MUSIC_FX BASS_SAMPLE_FX
#define BASS_MUSIC_AUTOFREE BASS_STREAM_AUTOFREE
#define BASS_MUSIC_DECODE BASS_STREAM_DECODE
#define BASS_MUSIC_PRESCAN BASS_STREAM_PRESCAN
#define BASS_MUSIC_CALCLEN BASS_MUSIC_PRESCAN
#define BASS_MUSIC_RAMP 0x200
#define BASS_MUSIC_RAMPS 0x400
#define BASS_MUSIC_SURROUND 0x800
#define BASS_MUSIC_SURROUND2 0x1000
#define BASS_MUSIC_FT2PAN 0x2000
#define BASS_MUSIC_FT2MOD 0x2000
#define BASS_MUSIC_PT1MOD 0x4000
#define BASS_MUSIC_POSRESET 0x8000
#define BASS_MUSIC_NONINTER 0x10000
#define BASS_MUSIC_STOPBACK 0x80000
#define BASS_MUSIC_NOSAMPLE 0x100000
#define BASS_MUSIC_POSRESETEX 0x400000
#define BASS_MUSIC_SINCINTER 0x800000

/* BASS_SampleGetChannel flags. */
#define BASS_SAMCHAN_NEW 1    /* only a new channel, never an existing one */
#define BASS_SAMCHAN_STREAM 2 /* a stream channel */

/* BASS_StreamCreate's procedures that are no procedure, and a stream
 * procedure's end flag (also on BASS_StreamPutData's length). */
#define STREAMPROC_DUMMY ((STREAMPROC*)0)
#define STREAMPROC_PUSH ((STREAMPROC*)-1)
#define STREAMPROC_DEVICE ((STREAMPROC*)-2)
#define STREAMPROC_DEVICE_3D ((STREAMPROC*)-3)
#define BASS_STREAMPROC_END 0x80000000u

/* Channel types (BASS_CHANNELINFO.ctype). */
#define BASS_CTYPE_SAMPLE 1
#define BASS_CTYPE_RECORD 2
#define BASS_CTYPE_STREAM 0x10000
#define BASS_CTYPE_STREAM_VORBIS 0x10002
#define BASS_CTYPE_STREAM_OGG 0x10002
#define BASS_CTYPE_STREAM_MP1 0x10003
#define BASS_CTYPE_STREAM_MP2 0x10004
#define BASS_CTYPE_STREAM_MP3 0x10005
#define BASS_CTYPE_STREAM_AIFF 0x10006
#define BASS_CTYPE_STREAM_DUMMY 0x18000
#define BASS_CTYPE_STREAM_DEVICE 0x18001
#define BASS_CTYPE_STREAM_WAV 0x40000 /* a flag on the WAV format's number */
#define BASS_CTYPE_STREAM_WAV_PCM 0x50001
#define BASS_CTYPE_STREAM_WAV_FLOAT 0x50003
#define BASS_CTYPE_MUSIC_MOD 0x20000
#define BASS_CTYPE_MUSIC_MTM 0x20001
#define BASS_CTYPE_MUSIC_S3M 0x20002
#define BASS_CTYPE_MUSIC_XM 0x20003
#define BASS_CTYPE_MUSIC_IT 0x20004
#define BASS_CTYPE_MUSIC_MO3 0x00100 /* a flag */

/* 3D modes and algorithms. */
#define BASS_3DMODE_NORMAL 0
#define BASS_3DMODE_RELATIVE 1
#define BASS_3DMODE_OFF 2
#define BASS_3DALG_DEFAULT 0
#define BASS_3DALG_OFF 1
#define BASS_3DALG_FULL 2
#define BASS_3DALG_LIGHT 3

/* Attributes (BASS_ChannelSetAttribute and friends). */
#define BASS_ATTRIB_FREQ 1
#define BASS_ATTRIB_VOL 2
#define BASS_ATTRIB_PAN 3
#define BASS_ATTRIB_EAXMIX 4
#define BASS_ATTRIB_NOBUFFER 5
#define BASS_ATTRIB_VBR 6
#define BASS_ATTRIB_CPU 7 /* read-only, percent */
#define BASS_ATTRIB_SRC 8
#define BASS_ATTRIB_NET_RESUME 9
#define BASS_ATTRIB_SCANINFO 10
#define BASS_ATTRIB_NORAMP 11
#define BASS_ATTRIB_BITRATE 12 /* read-only, kbit/s */
#define BASS_ATTRIB_BUFFER 13  /* playback buffering, seconds */
#define BASS_ATTRIB_GRANULE 14
#define BASS_ATTRIB_USER 15 /* BASS_ChannelSetAttributeEx data */
#define BASS_ATTRIB_TAIL 16
#define BASS_ATTRIB_PUSH_LIMIT 17
#define BASS_ATTRIB_DOWNLOADPROC 18
#define BASS_ATTRIB_VOLDSP 19
#define BASS_ATTRIB_VOLDSP_PRIORITY 20
#define BASS_ATTRIB_MUSIC_AMPLIFY 0x100
#define BASS_ATTRIB_MUSIC_PANSEP 0x101
#define BASS_ATTRIB_MUSIC_PSCALER 0x102
#define BASS_ATTRIB_MUSIC_BPM 0x103
#define BASS_ATTRIB_MUSIC_SPEED 0x104
#define BASS_ATTRIB_MUSIC_VOL_GLOBAL 0x105
#define BASS_ATTRIB_MUSIC_ACTIVE 0x106   /* read-only */
#define BASS_ATTRIB_MUSIC_VOL_CHAN 0x200 /* + channel */
#define BASS_ATTRIB_MUSIC_VOL_INST 0x300 /* + instrument */

/* BASS_ChannelSlideAttribute: added to the attribute, slides logarithmically. */
#define BASS_SLIDE_LOG 0x1000000

/* BASS_ChannelGetLevelEx flags. */
#define BASS_LEVEL_MONO 1
#define BASS_LEVEL_STEREO 2
#define BASS_LEVEL_RMS 4
#define BASS_LEVEL_VOLPAN 8
#define BASS_LEVEL_NOREMOVE 16

/* BASS_ChannelGetData length flags. */
#define BASS_DATA_AVAILABLE 0
#define BASS_DATA_FIXED 0x20000000
#define BASS_DATA_FLOAT 0x40000000
#define BASS_DATA_FFT256 0x80000000u
#define BASS_DATA_FFT512 0x80000001u
#define BASS_DATA_FFT1024 0x80000002u
#define BASS_DATA_FFT2048 0x80000003u
#define BASS_DATA_FFT4096 0x80000004u
#define BASS_DATA_FFT8192 0x80000005u
#define BASS_DATA_FFT16384 0x80000006u
#define BASS_DATA_FFT32768 0x80000007u
#define BASS_DATA_FFT_INDIVIDUAL 0x10
#define BASS_DATA_FFT_NOWINDOW 0x20
#define BASS_DATA_FFT_REMOVEDC 0x40
#define BASS_DATA_FFT_COMPLEX 0x80
#define BASS_DATA_FFT_NYQUIST 0x100

/* Channel states (BASS_ChannelIsActive). */
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2 /* a stream waiting for data */
#define BASS_ACTIVE_PAUSED 3
#define BASS_ACTIVE_PAUSED_DEVICE 4 /* the device stopped, for example by BASS_Pause */

/* Position modes and flags (BASS_ChannelGetLength, GetPosition, SetPosition). */
#define BASS_POS_BYTE 0
#define BASS_POS_MUSIC_ORDER 1 /* order in the low word, row in the high word */
#define BASS_POS_OGG 3         /* a logical bitstream of a chained Ogg file */
#define BASS_POS_END 0x10
#define BASS_POS_LOOP 0x11
#define BASS_POS_FLUSH 0x1000000
#define BASS_POS_RESET 0x2000000
#define BASS_POS_RELATIVE 0x4000000
#define BASS_POS_INEXACT 0x8000000
#define BASS_POS_DECODE 0x10000000
#define BASS_POS_DECODETO 0x20000000
#define BASS_POS_SCAN 0x40000000

/* Sync types (BASS_ChannelSetSync) and the flags that may be added. */
#define BASS_SYNC_POS 0
#define BASS_SYNC_MUSICINST 1
#define BASS_SYNC_END 2
#define BASS_SYNC_MUSICFX 3
#define BASS_SYNC_META 4  /* new Shoutcast metadata */
#define BASS_SYNC_SLIDE 5 /* a slide ended */
#define BASS_SYNC_STALL 6 /* data 0 stalled, 1 resumed */
#define BASS_SYNC_DOWNLOAD 7
#define BASS_SYNC_FREE 8
#define BASS_SYNC_MUSICPOS 10
#define BASS_SYNC_SETPOS 11
#define BASS_SYNC_OGG_CHANGE 12 /* a new logical bitstream of a chained Ogg stream */
#define BASS_SYNC_ATTRIB 13
#define BASS_SYNC_DEV_FAIL 14
#define BASS_SYNC_DEV_FORMAT 15
#define BASS_SYNC_THREAD 0x20000000 /* call on a thread of its own */
#define BASS_SYNC_MIXTIME 0x40000000
#define BASS_SYNC_ONETIME 0x80000000u

/* Tags (BASS_ChannelGetTags). */
#define BASS_TAG_ID3 0
#define BASS_TAG_ID3V2 1
#define BASS_TAG_OGG 2  /* NUL-separated "NAME=value" texts, ending with an empty one */
#define BASS_TAG_HTTP 3 /* HTTP response headers, same form */
#define BASS_TAG_ICY 4  /* ICY response headers, same form */
#define BASS_TAG_META 5 /* the latest Shoutcast metadata text */
#define BASS_TAG_APE 6
#define BASS_TAG_MP4 7
#define BASS_TAG_VENDOR 9
#define BASS_TAG_WAVEFORMAT 14
#define BASS_TAG_RIFF_INFO 0x100
#define BASS_TAG_MUSIC_NAME 0x10000
#define BASS_TAG_MUSIC_MESSAGE 0x10001
#define BASS_TAG_MUSIC_ORDERS 0x10002
#define BASS_TAG_MUSIC_AUTH 0x10003
#define BASS_TAG_MUSIC_INST 0x10100   /* + instrument */
#define BASS_TAG_MUSIC_SAMPLE 0x10300 /* + sample */

/* File positions (BASS_StreamGetFilePosition). */
#define BASS_FILEPOS_CURRENT 0
#define BASS_FILEPOS_DOWNLOAD 1
#define BASS_FILEPOS_END 2
#define BASS_FILEPOS_START 3
#define BASS_FILEPOS_CONNECTED 4
#define BASS_FILEPOS_BUFFER 5
#define BASS_FILEPOS_SOCKET 6
#define BASS_FILEPOS_ASYNCBUF 7
#define BASS_FILEPOS_SIZE 8
#define BASS_FILEPOS_BUFFERING 9
#define BASS_FILEPOS_AVAILABLE 10

/* Effect types (BASS_ChannelSetFX). */
#define BASS_FX_DX8_CHORUS 0
#define BASS_FX_DX8_COMPRESSOR 1
#define BASS_FX_DX8_DISTORTION 2
#define BASS_FX_DX8_ECHO 3
#define BASS_FX_DX8_FLANGER 4
#define BASS_FX_DX8_GARGLE 5
#define BASS_FX_DX8_I3DL2REVERB 6
#define BASS_FX_DX8_PARAMEQ 7
#define BASS_FX_DX8_REVERB 8
#define BASS_FX_VOLUME 9

/* Structures. BASS fills them in place, so their layouts are asserted below. */
typedef struct BASS_3DVECTOR {
  float x; /* +x right */
  float y; /* +y up */
  float z; /* +z ahead */
} BASS_3DVECTOR;

typedef struct BASS_DEVICEINFO {
  const char* name;
  const char* driver;
  DWORD flags; /* BASS_DEVICE_ENABLED, _DEFAULT, _INIT */
} BASS_DEVICEINFO;

typedef struct BASS_INFO {
  DWORD flags;
  DWORD hwsize;
  DWORD hwfree;
  DWORD freesam;
  DWORD free3d;
  DWORD minrate;
  DWORD maxrate;
  BOOL eax;
  DWORD minbuf;
  DWORD dsver;
  DWORD latency;
  DWORD initflags;
  DWORD speakers;
  DWORD freq;
} BASS_INFO;

typedef struct BASS_SAMPLE {
  DWORD freq;
  float volume;
  float pan;
  DWORD flags;
  DWORD length; /* bytes */
  DWORD max;    /* simultaneous playbacks */
  DWORD origres;
  DWORD chans;
  DWORD mingap; /* ms */
  DWORD mode3d;
  float mindist;
  float maxdist;
  DWORD iangle;
  DWORD oangle;
  float outvol;
  DWORD vam;
  DWORD priority;
} BASS_SAMPLE;

typedef struct BASS_CHANNELINFO {
  DWORD freq;
  DWORD chans;
  DWORD flags;
  DWORD ctype;
  DWORD origres; /* original resolution in bits */
  HPLUGIN plugin;
  HSAMPLE sample;
  const char* filename;
} BASS_CHANNELINFO;

typedef struct BASS_DX8_CHORUS {
  float fWetDryMix;
  float fDepth;
  float fFeedback;
  float fFrequency;
  DWORD lWaveform;
  float fDelay;
  DWORD lPhase;
} BASS_DX8_CHORUS;

/* lPhase of chorus and flanger: the phase between the left and right
 * sweeps, numbered as DirectX 8 numbers them. */
#define BASS_DX8_PHASE_NEG_180 0
#define BASS_DX8_PHASE_NEG_90 1
#define BASS_DX8_PHASE_ZERO 2
#define BASS_DX8_PHASE_90 3
#define BASS_DX8_PHASE_180 4

typedef struct BASS_DX8_COMPRESSOR {
  float fGain;
  float fAttack;
  float fRelease;
  float fThreshold;
  float fRatio;
  float fPredelay;
} BASS_DX8_COMPRESSOR;

typedef struct BASS_DX8_DISTORTION {
  float fGain;
  float fEdge;
  float fPostEQCenterFrequency;
  float fPostEQBandwidth;
  float fPreLowpassCutoff;
} BASS_DX8_DISTORTION;

typedef struct BASS_DX8_ECHO {
  float fWetDryMix;
  float fFeedback;
  float fLeftDelay;
  float fRightDelay;
  BOOL lPanDelay;
} BASS_DX8_ECHO;

typedef struct BASS_DX8_FLANGER {
  float fWetDryMix;
  float fDepth;
  float fFeedback;
  float fFrequency;
  DWORD lWaveform;
  float fDelay;
  DWORD lPhase;
} BASS_DX8_FLANGER;

typedef struct BASS_DX8_GARGLE {
  DWORD dwRateHz;
  DWORD dwWaveShape;
} BASS_DX8_GARGLE;

typedef struct BASS_DX8_I3DL2REVERB {
  int lRoom;
  int lRoomHF;
  float flRoomRolloffFactor;
  float flDecayTime;
  float flDecayHFRatio;
  int lReflections;
  float flReflectionsDelay;
  int lReverb;
  float flReverbDelay;
  float flDiffusion;
  float flDensity;
  float flHFReference;
} BASS_DX8_I3DL2REVERB;

typedef struct BASS_DX8_PARAMEQ {
  float fCenter;    /* Hz */
  float fBandwidth; /* semitones */
  float fGain;      /* dB */
} BASS_DX8_PARAMEQ;

typedef struct BASS_DX8_REVERB {
  float fInGain;          /* dB */
  float fReverbMix;       /* dB */
  float fReverbTime;      /* ms */
  float fHighFreqRTRatio; /* ratio */
} BASS_DX8_REVERB;

typedef struct BASS_FX_VOLUME_PARAM {
  float fTarget;
  float fCurrent;
  float fTime;  /* seconds */
  DWORD lCurve; /* 0 linear, 1 logarithmic */
} BASS_FX_VOLUME_PARAM;

/* What BASS_ChannelGetTags(handle, BASS_TAG_WAVEFORMAT) points at for a WAV
 * file: its format, 18 bytes without padding, then cbSize bytes more. */
#pragma pack(push, 2)
typedef struct WAVEFORMATEX {
  WORD wFormatTag; /* 1 PCM, 3 IEEE float, 0xfffe extensible */
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize; /* bytes that follow */
} WAVEFORMATEX;
#pragma pack(pop)

#ifdef __cplusplus
#define SONARCH_BASS_LAYOUT(test) static_assert(test, #test)
#else
#define SONARCH_BASS_LAYOUT(test) _Static_assert(test, #test)
#endif
SONARCH_BASS_LAYOUT(sizeof(BOOL) == 4 && sizeof(DWORD) == 4 && sizeof(QWORD) == 8);
SONARCH_BASS_LAYOUT(sizeof(WORD) == 2 && sizeof(BYTE) == 1);
SONARCH_BASS_LAYOUT(sizeof(WAVEFORMATEX) == 18 && offsetof(WAVEFORMATEX, nBlockAlign) == 12);
SONARCH_BASS_LAYOUT(sizeof(BASS_3DVECTOR) == 12);
SONARCH_BASS_LAYOUT(sizeof(BASS_DEVICEINFO) == 24 && offsetof(BASS_DEVICEINFO, flags) == 16);
SONARCH_BASS_LAYOUT(sizeof(BASS_INFO) == 56 && offsetof(BASS_INFO, freq) == 52);
SONARCH_BASS_LAYOUT(sizeof(BASS_SAMPLE) == 68 && offsetof(BASS_SAMPLE, priority) == 64);
SONARCH_BASS_LAYOUT(sizeof(BASS_CHANNELINFO) == 40 && offsetof(BASS_CHANNELINFO, filename) == 32);
SONARCH_BASS_LAYOUT(sizeof(BASS_DX8_CHORUS) == 28 && sizeof(BASS_DX8_FLANGER) == 28);
SONARCH_BASS_LAYOUT(sizeof(BASS_DX8_COMPRESSOR) == 24 && sizeof(BASS_DX8_DISTORTION) == 20);
SONARCH_BASS_LAYOUT(sizeof(BASS_DX8_ECHO) == 20 && sizeof(BASS_DX8_GARGLE) == 8);
SONARCH_BASS_LAYOUT(sizeof(BASS_DX8_I3DL2REVERB) == 48 && sizeof(BASS_DX8_PARAMEQ) == 12);
SONARCH_BASS_LAYOUT(sizeof(BASS_DX8_REVERB) == 16 && sizeof(BASS_FX_VOLUME_PARAM) == 16);
#undef SONARCH_BASS_LAYOUT

/* BASS_ChannelPlay_t and so on: the type of each BASS function, with BASS's
 * own parameter list. */
#define BASS_FUNCTION(R, name, params, args) typedef R(*BASS_##name##_t) params;
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs)                         \
  typedef R(*BASS_##name##_t) bassParams;
#include "bass_functions.def"

#ifdef __cplusplus
/* The number of BASS functions in the table. */
#define BASS_FUNCTION(R, name, params, args) +1
#define BASS_FUNCTION_ADAPTED(R, name, params, args, bassParams, bassArgs) +1
inline constexpr int kBassFunctionCount = 0
#include "bass_functions.def"
    ;
static_assert(kBassFunctionCount == 86);
#endif

#endif
