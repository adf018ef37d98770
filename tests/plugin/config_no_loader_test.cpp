// A Config made before the loader library is there (this program does not
// link it): nothing is stored, nothing crashes, and Init finds the service
// once the loader has come.
#include "kit/config.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "kivo_stub.h"

namespace {

TEST(ConfigWithoutLoader, StaysNotInitedUntilInitFindsTheService) {
  ASSERT_EQ(dlopen("libKivo.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
  static const char* name = "late";
  Config config(name);
  EXPECT_FALSE(config.inited);
  EXPECT_EQ(config.store, nullptr);
  EXPECT_EQ(config.name, name);

  ConfigEntry marker{};
  Config::pLastEntry = &marker;
  EXPECT_EQ(config.Bind("k", "text", "S"), nullptr);
  EXPECT_EQ(config.Bind("k", 1, "S"), nullptr);
  EXPECT_EQ(config.Bind("k", 1.0f, "S"), nullptr);
  EXPECT_EQ(config.Bind("k", true, "S"), nullptr);
  EXPECT_EQ(config.Bind("k", rgba_t{1, 2, 3, 4}, "S"), nullptr);
  EXPECT_EQ(Config::pLastEntry, &marker);

  const char* text = "default";
  EXPECT_EQ(config.GetString("k", text, "S"), text);
  EXPECT_EQ(config.GetInt("k", 5, "S"), 5);
  EXPECT_EQ(config.GetFloat("k", 2.5f, "S"), 2.5f);
  EXPECT_EQ(config.GetBool("k", true, "S"), true);
  rgba_t colour = config.GetColor("k", {1, 2, 3, 4}, "S");
  EXPECT_EQ(colour.r, 1);
  EXPECT_EQ(colour.a, 4);
  config.Save();
  config.Init(); // still no loader
  EXPECT_FALSE(config.inited);

  // The loader arrives; dlopen("libKivo.so") now finds it by its soname.
  void* loader = dlopen(KIVO_STUB_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(loader, nullptr) << dlerror();
  auto callCount = reinterpret_cast<size_t (*)()>(dlsym(loader, "KivoStub_ConfigCallCount"));
  auto call =
      reinterpret_cast<const KivoStubConfigCall* (*)(size_t)>(dlsym(loader, "KivoStub_ConfigCall"));
  ASSERT_NE(callCount, nullptr);
  ASSERT_NE(call, nullptr);

  config.Init();
  EXPECT_TRUE(config.inited);
  EXPECT_NE(config.store, nullptr);
  ASSERT_EQ(callCount(), 2u);
  EXPECT_STREQ(call(0)->operation, "CreateStore");
  EXPECT_STREQ(call(1)->operation, "LoadStore");
  EXPECT_STREQ(call(1)->name, "late");
  EXPECT_EQ(config.GetInt("k", 5, "S"), 5);
  EXPECT_STREQ(config.store->ReadValue(config.handle, "S", "k"), "5");
}

} // namespace
