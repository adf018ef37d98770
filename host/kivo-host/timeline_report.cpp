#include "timeline_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

double Seconds(uint64_t frames, uint32_t rate) { return rate != 0 ? double(frames) / rate : 0.0; }

// The kind of mark that a call on a channel (its first argument) makes, or null.
const char* MarkOf(const char* name) {
  static const struct {
    const char* name;
    const char* kind;
  } kMarks[] = {
      {"BASS_ChannelSetAttribute", "attrib"},   {"BASS_ChannelSetAttributeEx", "attrib"},
      {"BASS_ChannelSlideAttribute", "attrib"}, {"BASS_ChannelSetFX", "fx"},
      {"BASS_ChannelRemoveFX", "fx"},           {"BASS_ChannelSetDSP", "dsp"},
      {"BASS_ChannelRemoveDSP", "dsp"},         {"BASS_ChannelSetSync", "sync"},
      {"BASS_ChannelRemoveSync", "sync"},
  };
  for (const auto& mark : kMarks)
    if (strcmp(name, mark.name) == 0) return mark.kind;
  return nullptr;
}

bool Transports(const char* name) {
  return strcmp(name, "BASS_ChannelPlay") == 0 || strcmp(name, "BASS_ChannelPause") == 0 ||
         strcmp(name, "BASS_ChannelStop") == 0;
}

bool Frees(const char* name) {
  return strcmp(name, "BASS_StreamFree") == 0 || strcmp(name, "BASS_ChannelFree") == 0 ||
         strcmp(name, "BASS_MusicFree") == 0;
}

const char* StateName(uint32_t state) {
  switch (state) {
  case BASS_ACTIVE_PLAYING:
    return "playing";
  case BASS_ACTIVE_STALLED:
    return "stalled";
  case BASS_ACTIVE_PAUSED:
  case BASS_ACTIVE_PAUSED_DEVICE:
    return "paused";
  default:
    return "stopped";
  }
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      // Control bytes are no XML; a mod's text may hold any.
      out += static_cast<unsigned char>(c) < 0x20 && c != '\n' ? '?' : c;
    }
  }
  return out;
}

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%x", value);
  return text;
}

std::string Number(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string Time(double seconds) {
  char text[32];
  snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// "1.5 s", "20 s": a tick's label, to the tick's step.
std::string Label(double seconds, double step) {
  char text[32];
  snprintf(text, sizeof text, step < 1 ? "%.1f s" : "%.0f s", seconds);
  return text;
}

// The page's geometry: a column of labels, then time from left to right.
struct Layout {
  double pxPerSecond;
  double left = 280;
  double X(double t) const { return left + t * pxPerSecond; }
};

constexpr double kAxisHeight = 28, kOutputHeight = 90, kCallsHeight = 26, kGroupHeight = 22,
                 kLaneHeight = 30;

const char kStyle[] = R"(body{font:13px sans-serif;margin:0;padding:8px;background:#fff;color:#222}
h1{font-size:17px;margin:4px 0}p{margin:4px 0}
.legend span{display:inline-block;padding:1px 6px;margin-right:6px;border-radius:3px}
svg text{font:12px sans-serif;fill:#222}svg .tick{stroke:#ddd}
.wave{stroke:#4a6fa5}.out-level{stroke:#c0392b;fill:none;stroke-width:1.5}
.call{stroke:#777;stroke-width:3}.call:hover,.mark:hover{stroke:#000}
.lane-bg{fill:#f1f1f1}.seg.playing{fill:#2e9e4f}.seg.stalled{fill:#e39b1b}
.seg.paused{fill:#5b7fd6}.seg.stopped{fill:#c8c8c8}
.lane-level{stroke:#0b3d1c;fill:none;stroke-width:1.5}
.mark{stroke-width:3}.mark.attrib{stroke:#8e44ad}.mark.fx{stroke:#d35400}
.mark.dsp{stroke:#16a085}.mark.stream{stroke:#16a085}.mark.sync{stroke:#c0392b}
.group-label{font-weight:bold})";

} // namespace

// The calls that make a channel answer its handle.
bool Timeline::MakesChannel(const char* name) {
  static const char* const kMakers[] = {"BASS_StreamCreate", "BASS_StreamCreateFile",
                                        "BASS_StreamCreateURL", "BASS_MusicLoad",
                                        "BASS_SampleGetChannel"};
  for (const char* maker : kMakers)
    if (strcmp(name, maker) == 0) return true;
  return false;
}

Timeline::Lane& Timeline::LaneOf(uint32_t handle) { return lanes_[handle]; }

void Timeline::Call(const BassStubCall& call, const std::string& text, const std::string& mod) {
  const double at = Seconds(call.frames, call.rate);
  std::lock_guard lock(mutex_);
  calls_.push_back({at, text});
  if (MakesChannel(call.name) && call.result != 0 && call.result <= UINT32_MAX) {
    Lane& lane = LaneOf(static_cast<uint32_t>(call.result));
    lane.mod = mod;
    lane.made = text;
    if (lane.from < 0) lane.from = at;
    return;
  }
  if (call.argCount == 0) return;
  const uint32_t handle = static_cast<uint32_t>(call.args[0]);
  auto found = lanes_.find(handle);
  if (found == lanes_.end()) return;
  if (const char* kind = MarkOf(call.name)) found->second.marks.push_back({at, kind, text});
  if (Transports(call.name) && call.result != 0) found->second.changed = at;
  if (Frees(call.name) && call.result != 0) {
    found->second.gone = true;
    found->second.to = at;
  }
}

void Timeline::Callback(const BassStubCallback& callback, const std::string& text) {
  const double at = Seconds(callback.frames, callback.rate);
  const std::string kind = callback.kind;
  std::lock_guard lock(mutex_);
  auto found = lanes_.find(callback.channel);
  if (found == lanes_.end()) return;
  // DSPs and stream procedures run at every block: their first call marks them.
  if (kind != "sync" && !procsTold_.insert(callback.handle).second) return;
  found->second.marks.push_back({at, kind, kind == "sync" ? text : text + " (first call)"});
}

void Timeline::Output(const float* stereo, size_t frames, uint64_t at, uint32_t rate) {
  if (stereo == nullptr || rate == 0) return;
  std::lock_guard lock(mutex_);
  outputSeen_ = true;
  for (size_t i = 0; i < frames; ++i) {
    const size_t c = static_cast<size_t>(Seconds(at + i, rate) / kColumn);
    if (c >= columns_.size()) columns_.resize(c + 1);
    Column& column = columns_[c];
    const float mono = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    column.low = std::min(column.low, mono);
    column.high = std::max(column.high, mono);
    column.peak = std::max({column.peak, std::fabs(stereo[2 * i]), std::fabs(stereo[2 * i + 1])});
  }
}

void Timeline::Visit(void* context, DWORD handle, DWORD state, DWORD level) {
  static_cast<std::vector<Look>*>(context)->push_back({handle, state, level});
}

void Timeline::Channels(VisitChannelsFn visitAll, uint64_t at, uint32_t rate) {
  // Looked at before the lock: BASS takes the channels' locks meanwhile.
  std::vector<Look> looks;
  visitAll(Visit, &looks);
  std::lock_guard lock(mutex_);
  before_ = now_;
  now_ = Seconds(at, rate);
  for (auto& [handle, lane] : lanes_)
    lane.seen = false;
  for (const Look& look : looks) {
    Lane& lane = LaneOf(look.handle);
    lane.seen = true;
    lane.gone = false;
    if (lane.from < 0) lane.from = before_;
    if (lane.segments.empty() || lane.segments.back().state != look.state) {
      // From the call that changed it, when one came in the block just
      // rendered, else from the block's start.
      const double from = lane.changed >= before_ && lane.changed <= now_ ? lane.changed : before_;
      if (!lane.segments.empty()) lane.segments.back().to = from;
      lane.segments.push_back({from, now_, look.state});
    } else {
      lane.segments.back().to = now_;
    }
    lane.to = now_;
    const DWORD loudest = std::max(look.level & 0xFFFF, look.level >> 16);
    const int step = static_cast<int>(std::lround(double(loudest) * kLevelSteps / 32768));
    if (lane.levels.empty() || lane.levels.back().level != step)
      lane.levels.push_back({before_, step});
  }
  for (auto& [handle, lane] : lanes_) {
    if (lane.seen || lane.gone) continue;
    lane.gone = true; // freed since the last look, by a call or at its end
    if (lane.to < 0) lane.to = before_;
  }
}

double Timeline::End() const {
  double end = std::max(now_, double(columns_.size()) * kColumn);
  for (const Told& call : calls_)
    end = std::max(end, call.at);
  return std::max(end, 0.1);
}

std::vector<std::pair<std::string, std::vector<uint32_t>>> Timeline::Groups() const {
  std::vector<std::pair<std::string, std::vector<uint32_t>>> groups;
  // By handle, which grows as channels are made, so each mod comes in the
  // order of its first channel.
  for (const auto& [handle, lane] : lanes_) {
    const std::string mod = lane.mod.empty() ? "(made by no mod kivo-host knows)" : lane.mod;
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == mod; });
    if (group == groups.end()) group = groups.insert(groups.end(), {mod, {}});
    group->second.push_back(handle);
  }
  return groups;
}

bool Timeline::Write(const char* path, const std::string& title) const {
  std::lock_guard lock(mutex_);
  const double end = End();
  // The threads' calls came in the order they returned, which their
  // clocks' order may differ from by a block.
  std::vector<Told> calls = calls_;
  std::stable_sort(calls.begin(), calls.end(),
                   [](const Told& a, const Told& b) { return a.at < b.at; });
  Layout layout{std::clamp(1400.0 / end, 20.0, 400.0)};
  const auto groups = Groups();
  double height = kAxisHeight + kOutputHeight + kCallsHeight;
  for (const auto& group : groups)
    height += kGroupHeight + kLaneHeight * double(group.second.size());
  const double width = layout.X(end) + 40;

  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                     Escape(title) + "</title>\n<style>" + kStyle + "</style></head><body>\n";
  page += "<h1>" + Escape(title) + "</h1>\n<p>" + Time(end) + " s, " +
          std::to_string(lanes_.size()) + " channels, " + std::to_string(calls_.size()) +
          " calls of BASS. Hover over a call, a lane or a mark for its text.</p>\n";
  page += "<p class=\"legend\"><span class=\"seg playing\" style=\"background:#2e9e4f;color:#fff\">"
          "playing</span><span style=\"background:#e39b1b\">stalled</span><span "
          "style=\"background:#5b7fd6;color:#fff\">paused</span><span "
          "style=\"background:#c8c8c8\">stopped</span> marks: <span style=\"color:#8e44ad\">"
          "attribute</span><span style=\"color:#d35400\">effect</span><span "
          "style=\"color:#16a085\">DSP or stream procedure</span><span style=\"color:#c0392b\">"
          "sync</span></p>\n";
  page += "<svg id=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) +
          "\" height=\"" + Number(height) + "\" data-left=\"" + Number(layout.left) +
          "\" data-px-per-second=\"" + Number(layout.pxPerSecond) + "\">\n";

  // The time axis, a tick a second (or a tenth of one on a short run).
  const double step = end <= 2 ? 0.1 : end <= 20 ? 1 : end <= 120 ? 5 : 30;
  for (double t = 0; t <= end + 1e-9; t += step) {
    const std::string x = Number(layout.X(t));
    page += "<line class=\"tick\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + Number(kAxisHeight) +
            "\" y2=\"" + Number(height) + "\"/><text x=\"" + x + "\" y=\"16\">" + Label(t, step) +
            "</text>\n";
  }

  // The output: its waveform as a bar per column, its level as a line.
  double y = kAxisHeight;
  page += "<text x=\"4\" y=\"" + Number(y + kOutputHeight / 2) + "\">output" +
          (outputSeen_ ? "" : " (none rendered)") + "</text>\n";
  if (outputSeen_) {
    const double mid = y + kOutputHeight / 2, half = kOutputHeight / 2 - 4;
    std::string wave, level;
    for (size_t c = 0; c < columns_.size(); ++c) {
      const Column& column = columns_[c];
      const double x = layout.X((double(c) + 0.5) * kColumn);
      if (column.high > column.low)
        wave += "M" + Number(x) + " " + Number(mid - column.high * half) + "V" +
                Number(mid - column.low * half);
      level += level.empty() ? "M" : "L";
      level += Number(x) + " " +
               Number(y + kOutputHeight - 2 - std::min(column.peak, 1.0f) * (kOutputHeight - 4));
    }
    // A bar as wide as its column, less a gap.
    const double bar = std::max(1.0, kColumn * layout.pxPerSecond - 1);
    page += "<path class=\"wave\" stroke-width=\"" + Number(bar) + "\" d=\"" + wave +
            "\"/>\n<path class=\"out-level\" d=\"" + level +
            "\"><title>the output's peak level</title></path>\n";
  }
  y += kOutputHeight;

  // The calls: those at one pixel share a tick, which tells them all.
  page += "<text x=\"4\" y=\"" + Number(y + 17) + "\">calls of BASS</text>\n";
  for (size_t i = 0; i < calls.size();) {
    const long px = std::lround(layout.X(calls[i].at));
    std::string texts;
    const double at = calls[i].at;
    for (; i < calls.size() && std::lround(layout.X(calls[i].at)) == px; ++i) {
      texts += texts.empty() ? "" : "\n";
      texts += calls[i].text;
    }
    page += "<line class=\"call\" data-t=\"" + Time(at) + "\" x1=\"" + std::to_string(px) +
            "\" x2=\"" + std::to_string(px) + "\" y1=\"" + Number(y + 4) + "\" y2=\"" +
            Number(y + kCallsHeight - 4) + "\"><title>" + Escape(texts) + "</title></line>\n";
  }
  y += kCallsHeight;

  for (const auto& [mod, handles] : groups) {
    page += "<g class=\"group\" data-mod=\"" + Escape(mod) +
            "\"><text class=\"group-label\" x=\"4\" y=\"" + Number(y + 16) + "\">" + Escape(mod) +
            "</text>\n";
    y += kGroupHeight;
    for (uint32_t handle : handles) {
      const Lane& lane = lanes_.at(handle);
      const double top = y + 3, bottom = y + kLaneHeight - 3;
      const double from = std::max(lane.from, 0.0), to = lane.to < from ? end : lane.to;
      page += "<g class=\"lane\" data-handle=\"" + Hex(handle) + "\" data-from=\"" + Time(from) +
              "\" data-to=\"" + Time(to) + "\" data-y=\"" + Number(top) + "\">";
      page += "<text x=\"12\" y=\"" + Number(y + 19) + "\">" + Hex(handle) + "<title>" +
              Escape(lane.made.empty() ? Hex(handle) : lane.made) + "</title></text>\n";
      page += "<rect class=\"lane-bg\" x=\"" + Number(layout.X(from)) + "\" y=\"" + Number(top) +
              "\" width=\"" + Number(std::max(1.0, (to - from) * layout.pxPerSecond)) +
              "\" height=\"" + Number(bottom - top) + "\"/>\n";
      for (const Segment& segment : lane.segments) {
        const char* state = StateName(segment.state);
        page += "<rect class=\"seg " + std::string(state) + "\" data-from=\"" + Time(segment.from) +
                "\" data-to=\"" + Time(segment.to) + "\" x=\"" + Number(layout.X(segment.from)) +
                "\" y=\"" + Number(top) + "\" width=\"" +
                Number(std::max(1.0, (segment.to - segment.from) * layout.pxPerSecond)) +
                "\" height=\"" + Number(bottom - top) + "\"><title>" + Hex(handle) + " " + state +
                " from " + Time(segment.from) + " s to " + Time(segment.to) + " s</title></rect>\n";
      }
      std::string level;
      for (size_t i = 0; i < lane.levels.size(); ++i) {
        const double x0 = layout.X(lane.levels[i].at);
        const double x1 = i + 1 < lane.levels.size() ? layout.X(lane.levels[i + 1].at)
                                                     : layout.X(std::max(to, lane.levels[i].at));
        const double ly = bottom - 1 - lane.levels[i].level * (bottom - top - 2) / kLevelSteps;
        level += level.empty() ? "M" : "L";
        level += Number(x0) + " " + Number(ly) + "H" + Number(x1);
      }
      if (!level.empty())
        page += "<path class=\"lane-level\" d=\"" + level + "\"><title>" + Hex(handle) +
                " level</title></path>\n";
      // Marks at one pixel share one, which tells them all.
      std::vector<Mark> marks = lane.marks;
      std::stable_sort(marks.begin(), marks.end(),
                       [](const Mark& a, const Mark& b) { return a.at < b.at; });
      for (size_t i = 0; i < marks.size();) {
        const long px = std::lround(layout.X(marks[i].at));
        const Mark& first = marks[i];
        std::string texts;
        for (; i < marks.size() && std::lround(layout.X(marks[i].at)) == px &&
               marks[i].kind == first.kind;
             ++i) {
          texts += texts.empty() ? "" : "\n";
          texts += marks[i].text;
        }
        page += "<line class=\"mark " + first.kind + "\" data-t=\"" + Time(first.at) + "\" x1=\"" +
                std::to_string(px) + "\" x2=\"" + std::to_string(px) + "\" y1=\"" + Number(top) +
                "\" y2=\"" + Number(bottom) + "\"><title>" + Escape(texts) + "</title></line>\n";
      }
      page += "</g>\n";
      y += kLaneHeight;
    }
    page += "</g>\n";
  }
  page += "</svg>\n</body></html>\n";

  FILE* file = fopen(path, "w");
  if (file == nullptr) return false;
  const bool written = fwrite(page.data(), 1, page.size(), file) == page.size();
  const int error = errno;
  if (fclose(file) != 0 || !written) {
    errno = written ? errno : error;
    return false;
  }
  return true;
}
