// The generator of embedded string tables: the block layout it writes and the resource files it
// refuses.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Each test gets its own temporary directory for the generator's input, output and error text.
// NEP_STRGEN is the generator's path, set at build time.
class StringTableGenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "nep-strgen-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_Dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_Dir); }

  // Runs the generator over input; returns its exit status and leaves the output in m_Output.
  int Generate(const std::string& input) {
    std::ofstream(m_Dir + "/in.strings", std::ios::binary) << input;
    // The arguments are wrapped in single quotes so the shell passes paths containing blanks
    // unchanged. stderr goes to err.txt, out of the test's output.
    std::string command = std::string("'") + NEP_STRGEN + "' '" + m_Dir + "/in.strings' '" + m_Dir +
                          "/out.cpp' g_Table 2>'" + m_Dir + "/err.txt'";
    int status = std::system(command.c_str());
    std::stringstream text;
    text << std::ifstream(m_Dir + "/out.cpp").rdbuf();
    m_Output = text.str();
    // Returns -1 when the generator did not exit normally, for example when a signal killed it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string m_Dir;
  std::string m_Output;
};

TEST_F(StringTableGenTest, WritesSixteenCountedEntriesPerBlock) {
  ASSERT_EQ(Generate("LANGUAGE 0x0407\n17 \"AB\"\n31 \"\\\"\\u00e9\"\n18 \"\"\n"), 0);
  // Block 2 (ids 16 to 31): 16 counts, the texts in UTF-16 units, empty entries as 0.
  EXPECT_NE(m_Output.find("// language 0x407, block 2\n"
                          "const std::uint16_t kBlock0[] = {\n"
                          "    0,\n    2, 65, 66,\n    0,\n    0,\n    0,\n    0,\n    0,\n    0,\n    0,\n"
                          "    0,\n    0,\n    0,\n    0,\n    0,\n    0,\n    2, 34, 233,\n};"),
            std::string::npos)
      << m_Output;
  EXPECT_NE(m_Output.find("{0x407, 2, kBlock0,"), std::string::npos);
  EXPECT_NE(m_Output.find("extern const StringTableResource g_Table = {kBlocks, 1};"), std::string::npos);
}

TEST_F(StringTableGenTest, ReadsDecimalAndHexadecimalNumbers) {
  // Id 0 falls in block 1, 0x1F (31) in block 2 and 100 in block 7, since 100/16 is 6 plus 1. The
  // upper-case 0X prefix is accepted.
  ASSERT_EQ(Generate("LANGUAGE 0X0809\n0 \"a\"\n0x1F \"b\"\n100 \"c\"\n"), 0);
  EXPECT_NE(m_Output.find("{0x809, 1,"), std::string::npos) << m_Output;
  EXPECT_NE(m_Output.find("{0x809, 2,"), std::string::npos);
  EXPECT_NE(m_Output.find("{0x809, 7,"), std::string::npos);
}

TEST_F(StringTableGenTest, SortsBlocksByLanguageThenNumber) {
  // 0x0407 is written second but sorts first. Its ids 1 and 200 fall in blocks 1 and 13, both
  // ahead of 0x0809's block 7.
  ASSERT_EQ(Generate("LANGUAGE 0x0809\n100 \"b\"\nLANGUAGE 0x0407\n200 \"c\"\n1 \"a\"\n"), 0);
  std::size_t first = m_Output.find("{0x407, 1,");
  std::size_t second = m_Output.find("{0x407, 13,");
  std::size_t third = m_Output.find("{0x809, 7,");
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

TEST_F(StringTableGenTest, RefusesMalformedResourceFiles) {
  const char* inputs[] = {
      "1 \"before any language\"\n",
      "LANGUAGE 0x10000\n",
      "LANGUAGE 0x0407\n65536 \"id too large\"\n",
      "LANGUAGE 0x0407\n-1 \"negative\"\n",
      "LANGUAGE 0x0407\n1 \"twice\"\n1 \"twice\"\n",
      "LANGUAGE 0x0407\n1 no quotes\n",
      "LANGUAGE 0x0407\n1 \"inner \" quote\"\n",
      "LANGUAGE 0x0407\n1 \"bad escape \\q\"\n",
      "LANGUAGE 0x0407\n1 \"short \\u12\"\n",
      "LANGUAGE 0x0407\n1 \"bad \xC3\x28 UTF-8\"\n",
      "LANGUAGE 0x0407\nNAME \"x\"\n",
      // A leading zero is no octal prefix: refused instead of stored under another number.
      "LANGUAGE 0407\n1 \"x\"\n",
      "LANGUAGE 0x0407\n0127 \"x\"\n",
      "LANGUAGE 0x0407\n+1 \"x\"\n",
      "LANGUAGE 0x0407\n0x \"x\"\n",
      "LANGUAGE 0x0407\n1 \"\\u+12a\"\n",
  };
  for (const char* input : inputs) {
    // Every refused input must end the generator with exit status 1. This covers values above 16
    // bits, duplicates, bad quoting or escapes, invalid UTF-8, non-numeric ids and ill-formed
    // numbers.
    EXPECT_EQ(Generate(input), 1) << input;
  }
}

}  // namespace
