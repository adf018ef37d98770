// The calls that reached BASS, told as a mod author reads them: each
// function's parameters by name and type from the table, numbers that BASS
// names by their names in the public header.
#pragma once

#include <string>

#include "bass/bass_stub.h"

// "BASS_ChannelSetAttribute(handle 0x80000001, attrib BASS_ATTRIB_VOL, value
// -2) = 0, error 20 BASS_ERROR_ILLPARAM". Texts that the call took or answered
// are read, so a call is described while its pointers are still valid: when
// it returns.
std::string DescribeBassCall(const BassStubCall& call);

// "5 BASS_ERROR_HANDLE": an error code with its name, when it has one.
std::string DescribeBassError(int code);

// "at 500.0 ms": the device's clock, from the frames it rendered at its
// rate; "at 0.0 ms" before any device started.
std::string DescribeTime(uint64_t frames, uint32_t rate);

// "sync 0x2 fires on 0x80000001", "dsp 0x3 runs on 0x80000001", "stream
// 0x80000001 calls its procedure": a mod's procedure that BASS calls.
std::string DescribeBassCallback(const BassStubCallback& callback);
