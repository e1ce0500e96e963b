// Paths: sibling names and sameness.
#include <gtest/gtest.h>

#include "outside/bedrock/bedrock.h"
#include "testkit/temp_dir.h"

namespace {

// Checks the text edits of a path and then its equality. The first test needs no files: a table
// gives a path, a new extension and the wanted text, and the lines after it cover the folder, name
// and extension parts. The second creates a real file in a temporary folder, so that equality can
// go through the file system as well as through the normal form of missing names.
TEST(BedrockPath, SiblingNames) {
    struct Case {
        const char* path;
        const char* ext;
        const char* want;
    };
    const Case cases[] = {
        {"/data/contacts.dbf", ".ddf", "/data/contacts.ddf"},
        {"/data/contacts", ".ddf", "/data/contacts.ddf"},
        {"/data/contacts.dbf", "blb", "/data/contacts.blb"},
        {"/data.v2/contacts", ".lck", "/data.v2/contacts.lck"},  // a dot in a folder is not an extension
        {"C:\\zel\\db.x\\base.dbf", ".mdx", "C:\\zel\\db.x\\base.mdx"},
        {"/data/a.b.c", ".d", "/data/a.b.d"},
        {"/data/base.dbf", "", "/data/base"},
        {"base", ".tl1", "base.tl1"},
    };
    for (const auto& c : cases) {
        CBedrockPath p(c.path);
        p.SetExtension(c.ext);
        EXPECT_STREQ(static_cast<const char*>(p), c.want);
    }

    CBedrockPath p("/data/db/base.dbf");
    EXPECT_EQ(p.GetFolder(), "/data/db/");
    EXPECT_EQ(p.GetFileName(), "base.dbf");
    EXPECT_EQ(p.GetExtension(), ".dbf");
    // The folder keeps its trailing separator, so a name can be appended directly.
    EXPECT_EQ(p.GetFolder() + "temp", "/data/db/temp");
    p.SetFileName("other.ddf");
    EXPECT_EQ(p.str(), "/data/db/other.ddf");
    EXPECT_EQ(CBedrockPath("base.dbf").GetFolder(), "");
    EXPECT_EQ(CBedrockPath("C:\\db\\x.dbf").GetFolder(), "C:\\db\\");
    CBedrockPath q = p;
    q.SetExtension(".x");
    EXPECT_EQ(p.str(), "/data/db/other.ddf");  // copies are independent
}

class BedrockPathFiles : public testkit::TempDirTest {};

TEST_F(BedrockPathFiles, SameFileByAnySpelling) {
    testkit::WriteFileBytes(File("base.ddf"), "x");
    std::string folder = dir.path().string();
    const CBedrockPath real(File("base.ddf").c_str());
    EXPECT_TRUE(real == CBedrockPath((folder + "/./base.ddf").c_str()));
    // The test never creates "sub", so this spelling has to match through the normal form.
    EXPECT_TRUE(real == CBedrockPath((folder + "/sub/../base.ddf").c_str()));
    // The backslash becomes a slash before the lookup, so this reaches the same file.
    EXPECT_TRUE(real == CBedrockPath((folder + "\\base.ddf").c_str()));
    EXPECT_FALSE(real == CBedrockPath(File("base.dbf").c_str()));
    EXPECT_FALSE(real == CBedrockPath(File("BASE.ddf").c_str()));  // names are case-sensitive here
    // Names that do not exist yet compare by their normal form.
    EXPECT_TRUE(CBedrockPath(File("new.ddf").c_str()) == CBedrockPath((folder + "//new.ddf").c_str()));
    // An empty path equals only another empty path.
    EXPECT_TRUE(CBedrockPath() == CBedrockPath(""));
    EXPECT_TRUE(CBedrockPath() != real);
}

}  // namespace
