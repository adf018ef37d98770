// The BASS functions that work for real, each with BASS's own parameter
// list; the exports reach them by name, and every function of the table
// missing here fails as not available. Each sets the calling thread's error
// when it fails.
#pragma once

#include "bass/bass_types.h"

namespace hostbass {

struct Api {
  // The device (device.cpp).
  static BOOL Init(int device, DWORD freq, DWORD flags, void* window, const void* clsid);
  static BOOL Free();
  static BOOL Start();
  static BOOL Stop();
  static BOOL Pause();
  static DWORD GetDevice();
  static BOOL GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
  static BOOL GetInfo(BASS_INFO* info);
  static BOOL SetVolume(float volume);
  static float GetVolume();

  // Options, version and errors (config.cpp).
  static BOOL SetConfig(DWORD option, DWORD value);
  static DWORD GetConfig(DWORD option);
  static BOOL SetConfigPtr(DWORD option, const void* value);
  static const void* GetConfigPtr(DWORD option);
  static DWORD GetVersion();
  static int ErrorGetCode();

  // Making and freeing streams and samples (streams.cpp).
  static DWORD StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                DWORD flags);
  static DWORD StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                               void* user);
  static DWORD StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
  static DWORD StreamPutData(DWORD handle, const void* buffer, DWORD length);
  static BOOL StreamFree(DWORD handle);
  static BOOL ChannelFree(DWORD handle);
  static DWORD SampleLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD max,
                          DWORD flags);
  static DWORD SampleGetChannel(DWORD handle, DWORD flags);
  static BOOL SampleFree(DWORD handle);
  // What a stream's file or download holds (file_position.cpp).
  static QWORD StreamGetFilePosition(DWORD handle, DWORD mode);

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
  static DWORD ChannelGetLevel(DWORD handle);
  static DWORD ChannelGetData(DWORD handle, void* buffer, DWORD length);
  static const char* ChannelGetTags(DWORD handle, DWORD tags);
  static DWORD ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
  static BOOL ChannelRemoveSync(DWORD handle, DWORD sync);
};

} // namespace hostbass
