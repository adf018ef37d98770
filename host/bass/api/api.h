// The BASS functions that work for real, each with BASS's own parameter
// list; the exports reach them by name, and every function of the table
// missing here fails as not available. Each sets the calling thread's error
// when it fails.
#pragma once

#include "bass/bass_types.h"

namespace hostbass {

// Gathers the calls behind the BASS exports as static members of one type that holds no state,
// grouped by the source file that defines them. Channel calls in the attribute, data and sync
// group look up and lock their handle first, then work on the channel. Device calls without a
// device number act on the device that the calling thread chose through Init or SetDevice. Failure
// is told by the return value, 0 for a BOOL, kFailedDword where 0 is a valid DWORD, null for a
// pointer, and the reason waits in ErrorGetCode.
struct Api {
  // The device (device.cpp).
  static BOOL Init(int device, DWORD freq, DWORD flags, void* window, const void* clsid);
  // Cancels openings before it frees the current device's mixer, then waits for detached
  // downloads, so the call can block. Without a current device it fails with BASS_ERROR_INIT and
  // touches nothing.
  static BOOL Free();
  static BOOL Start();
  static BOOL Stop();
  static BOOL Pause();
  // Device 0 is a real device (no sound), so failure has to be kFailedDword rather than 0.
  static DWORD GetDevice();
  // The device must be present and already initialized. When either check fails, the thread keeps
  // the device it had.
  static BOOL SetDevice(DWORD device);
  static BOOL ChannelSetDevice(DWORD handle, DWORD device);
  static DWORD ChannelGetDevice(DWORD handle);
  static BOOL GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
  static BOOL GetInfo(BASS_INFO* info);
  // Takes 0 to 1 inclusive; the range test is written so that NaN fails it too.
  static BOOL SetVolume(float volume);
  // Answers -1 on failure, since 0 is a valid volume.
  static float GetVolume();
  static float GetCPU();
  // An uninitialized device also answers BASS_ACTIVE_STOPPED, with BASS_ERROR_INIT set to tell it
  // from a stopped one.
  static DWORD IsStarted();

  // Options, version and errors (config.cpp).
  static BOOL SetConfig(DWORD option, DWORD value);
  static DWORD GetConfig(DWORD option);
  static BOOL SetConfigPtr(DWORD option, const void* value);
  // Null means either a text that is not set or an unknown option; only the second sets an error.
  static const void* GetConfigPtr(DWORD option);
  static DWORD GetVersion();
  // Reads the thread's code without clearing it, so asking twice gives the same answer.
  static int ErrorGetCode();

  // Making and freeing streams and samples (streams.cpp).
  static DWORD StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                DWORD flags);
  static DWORD StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                               void* user);
  static DWORD StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
  static DWORD StreamPutData(DWORD handle, const void* buffer, DWORD length);
  static DWORD StreamPutFileData(DWORD handle, const void* buffer, DWORD length);
  static BOOL StreamFree(DWORD handle);
  static BOOL ChannelFree(DWORD handle);
  static DWORD SampleLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD max,
                          DWORD flags);
  static DWORD SampleGetChannel(DWORD handle, DWORD flags);
  static BOOL SampleFree(DWORD handle);
  // What a stream's file or download holds (file_position.cpp).
  static QWORD StreamGetFilePosition(DWORD handle, DWORD mode);

  // Samples made in memory, their data, defaults and channels (samples.cpp).
  static DWORD SampleCreate(DWORD length, DWORD freq, DWORD chans, DWORD max, DWORD flags);
  static BOOL SampleSetData(DWORD handle, const void* buffer);
  static BOOL SampleGetData(DWORD handle, void* buffer);
  static BOOL SampleGetInfo(DWORD handle, BASS_SAMPLE* info);
  static BOOL SampleSetInfo(DWORD handle, const BASS_SAMPLE* info);
  static DWORD SampleGetChannels(DWORD handle, DWORD* channels);
  static BOOL SampleStop(DWORD handle);

  // Tracker music (music.cpp).
  static DWORD MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags,
                         DWORD freq);
  static BOOL MusicFree(DWORD handle);

  // Transport (transport.cpp).
  static BOOL ChannelPlay(DWORD handle, BOOL restart);
  static BOOL ChannelPause(DWORD handle);
  static BOOL ChannelStop(DWORD handle);
  static DWORD ChannelIsActive(DWORD handle);
  static QWORD ChannelGetLength(DWORD handle, DWORD mode);
  static QWORD ChannelGetPosition(DWORD handle, DWORD mode);
  static BOOL ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
  static double ChannelBytes2Seconds(DWORD handle, QWORD pos);
  static QWORD ChannelSeconds2Bytes(DWORD handle, double pos);

  // Attributes, information and syncs (channel_state.cpp).
  static BOOL ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
  static BOOL ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);
  static BOOL ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time);
  static BOOL ChannelIsSliding(DWORD handle, DWORD attrib);
  static BOOL ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
  // Left is in the low 16 bits and right in the high 16. On a decoding channel the call uses up
  // the 20 ms that it measures.
  static DWORD ChannelGetLevel(DWORD handle);
  // Length carries both a byte count and BASS_DATA_ flags; with an FFT flag, the flag sets the
  // amount of data instead of a byte count.
  static DWORD ChannelGetData(DWORD handle, void* buffer, DWORD length);
  // The text belongs to the channel, so callers must not free it, nor read it after the channel is
  // gone.
  static const char* ChannelGetTags(DWORD handle, DWORD tags);
  static DWORD ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
  static BOOL ChannelRemoveSync(DWORD handle, DWORD sync);
  static DWORD ChannelFlags(DWORD handle, DWORD flags, DWORD mask);
  static BOOL ChannelSetAttributeEx(DWORD handle, DWORD attrib, void* value, DWORD size);
  static DWORD ChannelGetAttributeEx(DWORD handle, DWORD attrib, void* value, DWORD size);
  // Levels needs room for one float with MONO, two with STEREO, or else one per channel; no size
  // is passed to check it against.
  static BOOL ChannelGetLevelEx(DWORD handle, float* levels, float length, DWORD flags);

  // Links, locks and updates (links.cpp).
  static BOOL ChannelSetLink(DWORD handle, DWORD chan);
  static BOOL ChannelRemoveLink(DWORD handle, DWORD chan);
  static BOOL ChannelLock(DWORD handle, BOOL lock);
  static BOOL ChannelUpdate(DWORD handle, DWORD length);
  static BOOL Update(DWORD length);

  // DSP callbacks and effects (effects.cpp).
  static DWORD ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority);
  static BOOL ChannelRemoveDSP(DWORD handle, DWORD dsp);
  static DWORD ChannelSetFX(DWORD handle, DWORD type, int priority);
  static BOOL ChannelRemoveFX(DWORD handle, DWORD fx);
  static BOOL FXSetParameters(DWORD handle, const void* params);
  static BOOL FXGetParameters(DWORD handle, void* params);
  static BOOL FXReset(DWORD handle);
  static BOOL FXSetPriority(DWORD handle, int priority);

  // 3D (space3d.cpp).
  static BOOL Set3DPosition(const BASS_3DVECTOR* pos, const BASS_3DVECTOR* vel,
                            const BASS_3DVECTOR* front, const BASS_3DVECTOR* top);
  static BOOL Get3DPosition(BASS_3DVECTOR* pos, BASS_3DVECTOR* vel, BASS_3DVECTOR* front,
                            BASS_3DVECTOR* top);
  static BOOL Set3DFactors(float distf, float rollf, float doppf);
  static BOOL Get3DFactors(float* distf, float* rollf, float* doppf);
  static void Apply3D();
  static BOOL ChannelSet3DAttributes(DWORD handle, int mode, float min, float max, int iangle,
                                     int oangle, float outvol);
  static BOOL ChannelGet3DAttributes(DWORD handle, DWORD* mode, float* min, float* max,
                                     DWORD* iangle, DWORD* oangle, float* outvol);
  static BOOL ChannelSet3DPosition(DWORD handle, const BASS_3DVECTOR* pos,
                                   const BASS_3DVECTOR* orient, const BASS_3DVECTOR* vel);
  static BOOL ChannelGet3DPosition(DWORD handle, BASS_3DVECTOR* pos, BASS_3DVECTOR* orient,
                                   BASS_3DVECTOR* vel);
};

} // namespace hostbass
