// Turns a string-table resource text file into C++ source of the embedded string table.
//
//   nep_strgen <input.strings> <output.cpp> <symbol>
//
// Input, UTF-8, one statement per line; blank lines and lines starting with '#' are ignored:
//   LANGUAGE <language id>      the texts that follow are stored under this language
//   <id> "<text>"               one text; ids 0 to 65535, decimal or 0x-hexadecimal
// Within the quotes: \\ \" \n \t \r, and \uXXXX for any character. "" is an empty entry.
// Output: for each language and block number ((id / 16) + 1) one block of 16 entries, each a
// count of UTF-16 code units followed by the units, the blocks sorted by language and number.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
  bool Present = false;
  std::u16string Text;
};

using Block = std::vector<Entry>;                              // 16 entries
using Table = std::map<std::pair<unsigned, unsigned>, Block>;  // (language, block number)

[[noreturn]] void Fail(const std::string& file, int line, const std::string& message) {
  std::cerr << file << ":" << line << ": error: " << message << "\n";
  std::exit(1);
}

// Decimal, or hexadecimal after "0x". A decimal number with a leading zero is refused rather than
// read as octal: "0407" would otherwise put texts under another language id without a word.
bool ParseNumber(const std::string& text, unsigned long& value) {
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos ||
      (!hex && digits.size() > 1 && digits[0] == '0')) {
    return false;
  }
  value = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
  return true;
}

void AppendCodePoint(std::u16string& out, std::uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Decodes one UTF-8 character at text[pos]; false for a malformed sequence.
bool DecodeUtf8(const std::string& text, std::size_t& pos, std::uint32_t& cp) {
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  int need = lead < 0x80                    ? 0
             : lead >= 0xC2 && lead <= 0xDF ? 1
             : lead >= 0xE0 && lead <= 0xEF ? 2
             : lead >= 0xF0 && lead <= 0xF4 ? 3
                                            : -1;
  if (need < 0) {
    return false;
  }
  cp = need == 0 ? lead : need == 1 ? (lead & 0x1F) : need == 2 ? (lead & 0x0F) : (lead & 0x07);
  for (int i = 1; i <= need; ++i) {
    if (pos + i >= text.size()) {
      return false;
    }
    unsigned char next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      return false;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  static const std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return false;
  }
  pos += need + 1;
  return true;
}

std::u16string ParseQuoted(const std::string& file, int lineNo, const std::string& text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
    Fail(file, lineNo, "the text must be enclosed in double quotes");
  }
  std::string body = text.substr(1, text.size() - 2);
  std::u16string out;
  std::size_t pos = 0;
  while (pos < body.size()) {
    if (body[pos] == '"') {
      Fail(file, lineNo, "unescaped double quote inside the text");
    }
    if (body[pos] != '\\') {
      std::uint32_t cp = 0;
      if (!DecodeUtf8(body, pos, cp)) {
        Fail(file, lineNo, "malformed UTF-8");
      }
      AppendCodePoint(out, cp);
      continue;
    }
    if (pos + 1 >= body.size()) {
      Fail(file, lineNo, "backslash at the end of the text");
    }
    char escape = body[pos + 1];
    pos += 2;
    switch (escape) {
      case '\\':
        out.push_back(u'\\');
        break;
      case '"':
        out.push_back(u'"');
        break;
      case 'n':
        out.push_back(u'\n');
        break;
      case 't':
        out.push_back(u'\t');
        break;
      case 'r':
        out.push_back(u'\r');
        break;
      case 'u': {
        unsigned long cp = 0;
        if (pos + 4 > body.size() || !ParseNumber("0x" + body.substr(pos, 4), cp) || cp == 0 ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
          Fail(file, lineNo, "\\u needs four hexadecimal digits of a character");
        }
        AppendCodePoint(out, static_cast<std::uint32_t>(cp));
        pos += 4;
        break;
      }
      default:
        Fail(file, lineNo, std::string("unknown escape \\") + escape);
    }
  }
  if (out.size() > 0xFFFF) {
    Fail(file, lineNo, "text longer than 65535 UTF-16 units");
  }
  return out;
}

std::string Trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) {
    return {};
  }
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: nep_strgen <input.strings> <output.cpp> <symbol>\n";
    return 2;
  }
  const std::string inputName = argv[1];
  std::ifstream input(inputName, std::ios::binary);
  if (!input) {
    std::cerr << inputName << ": cannot be read\n";
    return 1;
  }

  Table table;
  bool haveLanguage = false;
  unsigned language = 0;
  std::string line;
  int lineNo = 0;
  while (std::getline(input, line)) {
    ++lineNo;
    if (lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      line.erase(0, 3);
    }
    line = Trim(line);
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::size_t space = line.find_first_of(" \t");
    std::string head = line.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : Trim(line.substr(space));
    unsigned long number = 0;
    if (head == "LANGUAGE") {
      if (!ParseNumber(rest, number) || number > 0xFFFF) {
        Fail(inputName, lineNo, "LANGUAGE needs a 16-bit language id");
      }
      language = static_cast<unsigned>(number);
      haveLanguage = true;
      continue;
    }
    if (!ParseNumber(head, number) || number > 0xFFFF) {
      Fail(inputName, lineNo, "a line must start with LANGUAGE or a string id from 0 to 65535");
    }
    if (!haveLanguage) {
      Fail(inputName, lineNo, "a text before the first LANGUAGE line");
    }
    unsigned id = static_cast<unsigned>(number);
    Block& block = table[{language, id / 16 + 1}];
    block.resize(16);
    Entry& entry = block[id % 16];
    if (entry.Present) {
      Fail(inputName, lineNo, "string id " + std::to_string(id) + " appears twice in one language");
    }
    entry.Present = true;
    entry.Text = ParseQuoted(inputName, lineNo, rest);
  }

  std::ostringstream out;
  out << "// Generated by nep_strgen from " << inputName << ". Do not edit.\n"
      << "#include \"platform/locale/StringResource.h\"\n\nnamespace {\n\n";
  int index = 0;
  for (const auto& [key, block] : table) {
    out << "// language 0x" << std::hex << key.first << std::dec << ", block " << key.second << "\n"
        << "const std::uint16_t kBlock" << index++ << "[] = {";
    for (const Entry& entry : block) {
      out << "\n    " << entry.Text.size() << ",";
      for (char16_t unit : entry.Text) {
        out << " " << static_cast<unsigned>(unit) << ",";
      }
    }
    out << "\n};\n\n";
  }
  out << "const StringTableBlock kBlocks[] = {\n";
  index = 0;
  for (const auto& [key, block] : table) {
    out << "    {0x" << std::hex << key.first << std::dec << ", " << key.second << ", kBlock" << index
        << ", sizeof(kBlock" << index << ") / sizeof(kBlock" << index << "[0])},\n";
    ++index;
  }
  if (table.empty()) {
    out << "    {0, 0, nullptr, 0},\n";
  }
  out << "};\n\n}  // namespace\n\n"
      << "extern const StringTableResource " << argv[3] << " = {kBlocks, " << table.size() << "};\n";

  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output << out.str();
  output.close();
  if (!output) {
    std::cerr << argv[2] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
