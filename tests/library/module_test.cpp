// Loading and unloading the library: what it builds at load, what it leaves
// alone, and what unload takes down. The program does not link the library:
// it loads it with dlopen and reaches its exported data by their symbol names,
// so that dlclose really unloads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KOVStandInTest.h"
#include "KOVStrings.h"
#include "KOVSystem.h"

namespace {

using kov::standin::Op;

const char* const kLibrary = KOV_LIBRARY_FILE;
const char* const kChannel = "KOVPLMQELNavServices";

// The exported classes, with the symbol of each one's meta-class cache.
struct ExportedClass {
  const char* name;
  const char* cacheSymbol;
};
const ExportedClass kClasses[] = {
    {"KOVPLMComponentAgent", "_ZN20KOVPLMComponentAgent11meta_objectE"},
    {"KOVPLMQELNavServices", "_ZN20KOVPLMQELNavServices11meta_objectE"},
    {"KOVPLMQELNavSecurityServices", "_ZN28KOVPLMQELNavSecurityServices11meta_objectE"},
};
const char* const kMsgFileSymbol = "_ZN20KOVPLMQELNavServices7MSGFILEE";
const char* const kMarkerSymbol = "VANTORIX_ZUB2_INTERNAL_KOVPLMQELNavAppsCmn";

bool Loaded() {
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);  // gives back the reference RTLD_NOLOAD took
  return true;
}

class ModuleLifetime : public kov::testkit::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    ASSERT_FALSE(Loaded()) << kLibrary << " is loaded before the test loads it";
  }
  void TearDown() override {
    if (_library != nullptr) dlclose(_library);
    StandInTest::TearDown();
  }
  void Load() {
    _library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(_library, nullptr) << dlerror();
  }
  int Unload() {
    void* library = _library;
    _library = nullptr;
    return dlclose(library);
  }
  void* Symbol(const char* name) const { return dlsym(_library, name); }

 private:
  void* _library = nullptr;
};

TEST_F(ModuleLifetime, LoadBuildsTheConstantThenTheChannelAndUnloadTakesThemDownInReverse) {
  EXPECT_FALSE(kov::standin::Traces().IsRegistered(kChannel));
  for (const ExportedClass& c : kClasses) EXPECT_EQ(kov::standin::RegisteredClass(c.name), nullptr) << c.name;

  ASSERT_NO_FATAL_FAILURE(Load());

  const auto* msgfile = static_cast<const KOVString*>(Symbol(kMsgFileSymbol));
  ASSERT_NE(msgfile, nullptr) << dlerror();
  EXPECT_STREQ(msgfile->CastToCharPtr(), "KOVPLMQELNavServices");

  const kov::standin::TraceChannel channel = kov::standin::Traces().Find(kChannel);
  EXPECT_EQ(channel.name, kChannel);
  EXPECT_EQ(channel.comment, "Traces for Document Model ");
  EXPECT_EQ(channel.comment.size(), 26u);
  EXPECT_EQ(channel.mode, 0);
  EXPECT_EQ(channel.output, "STDERR");
  EXPECT_EQ(channel.size, 1024);

  // Load built the constant, then the channel, and did nothing else: no
  // class registered and every cache is still empty.
  const kov::standin::Journal::Entries& calls = Journal().Calls();
  ASSERT_EQ(Journal().Sequence(), (std::vector<Op>{Op::StringCreate, Op::TraceCreate}));
  EXPECT_EQ(calls[0].subject, msgfile);
  EXPECT_EQ(calls[0].text, "KOVPLMQELNavServices");
  EXPECT_EQ(calls[1].text, kChannel);
  for (const ExportedClass& c : kClasses) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kov::standin::RegisteredClass(c.name), nullptr);
    const auto* cache = static_cast<KOVMetaClass* const*>(Symbol(c.cacheSymbol));
    ASSERT_NE(cache, nullptr) << dlerror();
    EXPECT_EQ(*cache, nullptr);
  }

  ForgetCalls();
  ASSERT_EQ(Unload(), 0) << dlerror();
  EXPECT_FALSE(Loaded()) << "dlclose left the library in the process";
  EXPECT_FALSE(kov::standin::Traces().IsRegistered(kChannel));
  ASSERT_EQ(Journal().Sequence(), (std::vector<Op>{Op::TraceDestroy, Op::StringDestroy}));
  EXPECT_EQ(Journal().Calls()[0].text, kChannel);
  EXPECT_EQ(Journal().Calls()[1].subject, msgfile);
  EXPECT_EQ(Journal().Calls()[1].text, "KOVPLMQELNavServices");
}

TEST_F(ModuleLifetime, TheMarkerAnswersOneAndDoesNothingElse) {
  ASSERT_NO_FATAL_FAILURE(Load());
  using Marker = int (*)();
  const auto marker = reinterpret_cast<Marker>(Symbol(kMarkerSymbol));
  ASSERT_NE(marker, nullptr) << dlerror();
  ForgetCalls();
  EXPECT_EQ(marker(), 1);
  EXPECT_EQ(marker(), 1);
  EXPECT_TRUE(Journal().Calls().empty());
  EXPECT_EQ(HeldReferences(), 0);
  EXPECT_EQ(Unload(), 0);
}

}  // namespace
