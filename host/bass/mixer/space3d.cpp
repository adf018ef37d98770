#include "mixer/space3d.h"

#include <algorithm>
#include <cmath>

namespace hostbass {
namespace {

constexpr double kSpeedOfSound = 343.3; // m/s
constexpr double kPi = 3.14159265358979323846;

struct Vec {
  double x, y, z;
};

Vec Of(const BASS_3DVECTOR& v) { return {v.x, v.y, v.z}; }
Vec Minus(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Unit(Vec a) {
  double n = Length(a);
  return n > 0 ? Vec{a.x / n, a.y / n, a.z / n} : Vec{0, 0, 0};
}

// The inverse-distance rule: full level up to the minimum distance, no
// further fall beyond the maximum.
double Attenuation(double distance, const Source3d& source, double rolloff) {
  double min = std::max(source.minDistance, 1e-6f);
  double d = std::clamp(distance, min, std::max<double>(min, source.maxDistance));
  return min / (min + rolloff * (d - min));
}

// Full inside the inner cone, the outside volume beyond the outer one, and
// between the two in proportion to the angle.
double Cone(const Source3d& source, Vec toListener) {
  Vec axis = Unit(Of(source.orientation));
  if (Length(axis) == 0 || Length(toListener) == 0) return 1;
  double angle = std::acos(std::clamp(Dot(axis, Unit(toListener)), -1.0, 1.0)) * 180 / kPi;
  double inner = source.insideAngle / 2.0, outer = std::max(inner, source.outsideAngle / 2.0);
  if (angle <= inner) return 1;
  if (angle >= outer) return source.outsideVolume;
  return 1 + (source.outsideVolume - 1) * (angle - inner) / (outer - inner);
}

} // namespace

double Distance(const Listener3d& listener, const Source3d& source) {
  const Vec at = source.mode == BASS_3DMODE_RELATIVE ? Vec{0, 0, 0} : Of(listener.position);
  return Length(Minus(Of(source.position), at));
}

Placement3d Place(const Listener3d& listener, const Source3d& source) {
  Placement3d placement;
  if (source.mode == BASS_3DMODE_OFF) return placement;
  // Relative sources are placed in the listener's own frame, at its origin.
  const bool relative = source.mode == BASS_3DMODE_RELATIVE;
  Vec front = relative ? Vec{0, 0, 1} : Unit(Of(listener.front));
  Vec top = relative ? Vec{0, 1, 0} : Unit(Of(listener.top));
  Vec at = relative ? Vec{0, 0, 0} : Of(listener.position);
  Vec listenerVelocity = relative ? Vec{0, 0, 0} : Of(listener.velocity);
  Vec offset = Minus(Of(source.position), at);
  double distance = Length(offset);
  Vec direction = Unit(offset);

  double gain = Attenuation(distance, source, listener.rolloffFactor) *
                Cone(source, Vec{-offset.x, -offset.y, -offset.z});
  double pan = Dot(direction, Unit(Cross(top, front)));
  placement.left = static_cast<float>(gain * std::min(1.0, 1 - pan));
  placement.right = static_cast<float>(gain * std::min(1.0, 1 + pan));

  // Speeds along the line from the listener to the source, in m/s:
  // positive for a source moving away and a listener moving towards it.
  const double scale = listener.distanceFactor * listener.dopplerFactor;
  double away = Dot(Of(source.velocity), direction) * scale;
  double towards = Dot(listenerVelocity, direction) * scale;
  double c = kSpeedOfSound;
  placement.rate = std::clamp((c + towards) / std::max(c + away, 1.0), 0.1, 10.0);
  return placement;
}

} // namespace hostbass
