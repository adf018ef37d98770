// The SSL add-on that HTTPS needs: the library named by option 64, loaded
// from exactly that path.
#pragma once

namespace hostbass {

// Whether the add-on at option 64's path loads and is ours. Once loaded, it
// stays for the life of the process, as BASS keeps its add-on.
bool SslAddOnLoaded();

} // namespace hostbass
