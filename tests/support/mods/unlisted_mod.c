/* A mod whose records mislead: its version text disagrees with its numbers,
 * and it links libSonarch64.so (for the kit) without listing Sonarch. */
#include "kit/c_kit.h"
#include "kit/kivo_mod.h"

static ModInfo info = {"net.tavrix.test.unlisted", "Unlisted", "0.5", "Tavrix", 0, 4, 2, 0};
static const ModDependency dependencies[] = {{"", ""}};

ModInfo* __GetModInfo(void) { return &info; }
const ModDependency* __GetDepsList(void) { return dependencies; }
void OnModPreLoad(void) { Logger_Info(Logger_GetLogger(), "unlisted mod started"); }
