// The entry points through which the loader reads this library's identity.
#include "shell/identity.h"

namespace {

constexpr ModDependency kDependencies[] = {
    {"net.tavrix.kivo", "1.0.2.1"},
    {"", ""},
};

} // namespace

extern "C" {

ModInfo* __GetModInfo() { return modinfo; }

const ModDependency* __GetDepsList() { return kDependencies; }
}
