// The tables of "What the embedded repository holds" in docs/testkit.md, the
// one description of the repository's default, against what the repository
// holds after a Reset:
//  - each component of the components table, in its serial order, with its
//    type, its Owner, Description and own attribute values, the Revision,
//    Maturity and stamp revision the section gives every component, and no
//    component beyond them;
//  - each type's code and the attributes its Full masks ask for beyond the
//    common ones, and no type beyond them;
//  - each mask kind's value and attributes, and the kinds that are refused;
//  - the connected user, each lock with its holder and the status the library
//    gives it, the components left free, and the missing command header;
//  - what the section's last paragraph says of every component.
// A line the tables no longer hold as this check reads them is a difference
// too: the check never passes over what it cannot read.
//   embedded_default <docs/testkit.md>
// Prints each difference, named by the line of the Markdown file, and fails
// when there is one.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KOVDialog.h"
#include "KOVNavigatorServices.h"
#include "KOVPLMQELNavSecurityServices.h"
#include "KOVPLMQELNavServices.h"
#include "KOVSeam.h"
#include "KOVStandIn.h"

namespace {

const char kSection[] = "### What the embedded repository holds";

// One row of a table: its cells, their backticks taken off, and its line.
struct Row {
  std::vector<std::string> cells;
  int line = 0;
};

// A table of the section, named by its first header cell.
struct Table {
  std::string name;
  std::vector<Row> rows;
};

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Unquoted(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '`') out += c;
  }
  return out;
}

// The pieces of text between separator, trimmed; none for an empty text.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> out;
  if (Trim(text).empty()) return out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    out.push_back(Trim(text.substr(from, at == std::string::npos ? std::string::npos : at - from)));
    if (at == std::string::npos) return out;
    from = at + separator.size();
  }
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|') {
      cells.push_back(Trim(Unquoted(cell)));
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

class Check {
 public:
  explicit Check(std::string file) : _file(std::move(file)) {}

  // Prints "<file>:<line>: " and the parts, streamed one after the other.
  template <class... Parts>
  void Differs(int line, const Parts&... parts) {
    std::cout << _file << ":" << line << ": ";
    (std::cout << ... << parts) << "\n";
    ++_differences;
  }
  int Differences() const { return _differences; }

 private:
  std::string _file;
  int _differences = 0;
};

std::string Read(KOVIPLMComponent* component, short kind, const char* attribute, HRESULT& hr) {
  KOVIQELNavObjAttrRead* read = nullptr;
  hr = KOVPLMQELNavServices::GetAttrReadAccess(component, kind, read);
  if (FAILED(hr) || read == nullptr) return "";
  KOVUnicodeString value;
  hr = read->GetValue(attribute, value);
  read->Release();
  return value.Utf8();
}

// The attributes a mask of the type of that name asks for, or an empty list
// with the builder's status in hr.
std::vector<std::string> MaskAttributes(const std::string& type, short kind, HRESULT& hr) {
  KOVQELNavInfoAttrMask* mask = nullptr;
  hr = KOVQELNavToolbox::BuildQELNavMask(kov::standin::Repo().FindType(type), kind, mask);
  if (FAILED(hr) || mask == nullptr) return {};
  std::vector<std::string> attributes = mask->Attributes();
  delete mask;
  return attributes;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// "Product (1)": the name and the number in parentheses; false when the text
// is not so.
bool NameAndNumber(const std::string& text, std::string& name, int& number) {
  static const std::regex pattern(R"(^(.*\S)\s*\((-?[0-9]+)\)$)");
  std::smatch match;
  if (!std::regex_match(text, match, pattern)) return false;
  name = match[1];
  number = std::stoi(match[2]);
  return true;
}

// The check of the file, once it is open: 0 when the tables are what the
// repository holds, 1 when they differ.
int Compare(std::ifstream& in, const std::string& file) {
  Check check(file);

  // The section's text and tables.
  std::vector<Table> tables;
  std::string prose;
  int sectionLine = 0;
  bool inSection = false;
  bool inTable = false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!inSection) {
      if (line == kSection) {
        inSection = true;
        sectionLine = number;
      }
      continue;
    }
    if (line.rfind('#', 0) == 0) break;
    if (line.rfind('|', 0) != 0) {
      inTable = false;
      prose += line + " ";
      continue;
    }
    if (!inTable) {
      inTable = true;
      tables.push_back(Table{Cells(line).empty() ? "" : Cells(line)[0], {}});
      continue;
    }
    if (line.rfind("|---", 0) == 0) continue;
    tables.back().rows.push_back(Row{Cells(line), number});
  }
  if (!inSection) {
    check.Differs(0, "no section \"", kSection, "\"");
    return 1;
  }
  std::map<std::string, const Table*> byName;
  for (const Table& t : tables) byName[t.name] = &t;
  for (const char* wanted : {"component", "type (code)", "mask kind", "users and locks"}) {
    if (byName.count(wanted) == 0) {
      check.Differs(sectionLine, "no table whose first column is \"", wanted, "\"");
    }
  }
  if (check.Differences() > 0) return 1;

  kov::standin::Reset();
  kov::standin::Repository& repo = kov::standin::Repo();

  // What the section says of every component.
  static const std::regex common(
      R"re(each has Revision "([^"]*)", Maturity "([^"]*)" and change stamp revision ([0-9]+))re");
  std::smatch said;
  std::string revision;
  std::string maturity;
  std::uint64_t stampRevision = 0;
  if (std::regex_search(prose, said, common)) {
    revision = said[1];
    maturity = said[2];
    stampRevision = std::stoull(said[3]);
  } else {
    check.Differs(sectionLine, "the text no longer says each component's Revision, Maturity and change stamp revision");
  }

  // The types: code, own attributes, and none beyond them.
  std::map<std::string, std::vector<std::string>> ownOf;
  int lastCode = 0;
  for (const Row& row : byName["type (code)"]->rows) {
    std::string type;
    int code = 0;
    if (row.cells.size() != 2 || !NameAndNumber(row.cells[0], type, code)) {
      check.Differs(row.line, "a type row is not \"| name (code) | attributes |\"");
      continue;
    }
    ownOf[type] = Split(row.cells[1], ",");
    const KOVPLMTypeId id = repo.TypeIdOf(type);
    if (id.IsNull()) {
      check.Differs(row.line, "the repository defines no type ", type);
    } else if (static_cast<int>(id.Code()) != code) {
      check.Differs(row.line, type, ": its code is ", std::to_string(id.Code()));
    }
    if (code > lastCode) lastCode = code;
  }
  const KOVPLMTypeId probeType = repo.DefineType("kov-probe-type");
  if (static_cast<int>(probeType.Code()) != lastCode + 1) {
    check.Differs(sectionLine, "the repository defines more types than the table (a new one takes code ",
                  std::to_string(probeType.Code()), ")");
  }

  // The mask kinds: each kind's value and attributes, those of the kinds
  // before it included; then the kinds that are refused.
  const std::map<std::string, short> kinds = {{"KOVQELNavMaskKind::Identification", KOVQELNavMaskKind::Identification},
                                              {"KOVQELNavMaskKind::Display", KOVQELNavMaskKind::Display},
                                              {"KOVQELNavMaskKind::Full", KOVQELNavMaskKind::Full}};
  std::vector<std::string> commonAttributes;
  bool ownAttributesAsked = false;
  short lastKind = -1;
  std::string refusedAs;
  int refusedLine = 0;
  for (const Row& row : byName["mask kind"]->rows) {
    std::string name;
    int value = 0;
    if (row.cells.size() != 2 || !NameAndNumber(row.cells[0], name, value) || kinds.count(name) == 0) {
      check.Differs(row.line, "a mask kind row is not \"| KOVQELNavMaskKind::<kind> (value) | attributes |\"");
      continue;
    }
    if (kinds.at(name) != value) check.Differs(row.line, name, " is ", std::to_string(kinds.at(name)));
    std::vector<std::string> parts = Split(row.cells[1], ";");
    std::string asked = parts.empty() ? "" : parts[0];
    if (asked.rfind("and ", 0) == 0) asked = asked.substr(4);
    if (asked == "the type's own attributes") {
      ownAttributesAsked = true;
    } else {
      for (const std::string& attribute : Split(asked, ",")) commonAttributes.push_back(attribute);
    }
    for (const auto& [type, own] : ownOf) {
      std::vector<std::string> wanted = commonAttributes;
      if (ownAttributesAsked) wanted.insert(wanted.end(), own.begin(), own.end());
      HRESULT hr = S_OK;
      const std::vector<std::string> attributes = MaskAttributes(type, kinds.at(name), hr);
      if (attributes != wanted) {
        check.Differs(row.line, name, " of ", type, " asks for ", Joined(attributes), " (",
                      kov::testkit::StatusText(hr), "), not ", Joined(wanted));
      }
    }
    static const std::regex refused(R"(any other kind is refused \((\w+)\))");
    std::smatch match;
    if (parts.size() > 1 && std::regex_search(parts[1], match, refused)) {
      refusedAs = match[1];
      refusedLine = row.line;
    }
    if (value > lastKind) lastKind = static_cast<short>(value);
  }
  if (refusedAs.empty()) {
    check.Differs(sectionLine, "the mask kinds table no longer says what any other kind gives");
  } else {
    for (short other : {static_cast<short>(-1), static_cast<short>(lastKind + 1)}) {
      for (const auto& entry : ownOf) {
        HRESULT hr = S_OK;
        MaskAttributes(entry.first, other, hr);
        if (kov::testkit::StatusText(hr).rfind(refusedAs + " ", 0) != 0) {
          check.Differs(refusedLine, "the kind ", std::to_string(other), " of ", entry.first, " gives ",
                        kov::testkit::StatusText(hr), ", not ", refusedAs);
        }
      }
    }
  }

  // The components, in their serial order, and none beyond them.
  KOVListPtrKOVIPLMComponent all(0);
  std::map<std::string, int> lineOf;
  std::uint32_t serial = 0;
  const bool allOfOneRead = prose.find("gives one read object per read") != std::string::npos;
  for (const Row& row : byName["component"]->rows) {
    if (row.cells.size() != 5) {
      check.Differs(row.line, "a component row is not \"| name | type | Owner | Description | own attributes |\"");
      continue;
    }
    const std::string& name = row.cells[0];
    KOVIPLMComponent* c = repo.TryFind(name);
    if (c == nullptr) {
      check.Differs(row.line, "the repository holds no component ", name);
      continue;
    }
    all.Append(c);
    lineOf[name] = row.line;
    const KOVPLMCEStamp stamp = repo.StampOf(c);
    if (stamp.Serial() != serial + 1) {
      check.Differs(row.line, name, " has serial ", std::to_string(stamp.Serial()), ", not ",
                    std::to_string(serial + 1), ": the table is not in the repository's order");
    }
    serial = stamp.Serial();
    if (stamp.Revision() != stampRevision) {
      check.Differs(row.line, name, ": its change stamp revision is ", std::to_string(stamp.Revision()));
    }
    KOVPLMType* type = nullptr;
    if (FAILED(KOVPLMQELNavServices::GetPLMType(c, type)) || type == nullptr) {
      check.Differs(row.line, name, " has no type");
    } else {
      if (row.cells[1] != type->GetName()) check.Differs(row.line, name, " is a ", type->GetName());
      type->Release();
    }
    std::vector<std::pair<std::string, std::string>> values = {{"Name", name},
                                                               {"Revision", revision},
                                                               {"Maturity", maturity},
                                                               {"Owner", row.cells[2]},
                                                               {"Description", row.cells[3]}};
    for (const std::string& own : Split(row.cells[4], ",")) {
      const std::vector<std::string> pair = Split(own, ":");
      if (pair.size() != 2) {
        check.Differs(row.line, name, ": an own attribute is not \"Attribute: value\": ", own);
        continue;
      }
      values.emplace_back(pair[0], pair[1]);
    }
    for (const auto& [attribute, wanted] : values) {
      HRESULT hr = S_OK;
      const std::string value = Read(c, KOVQELNavMaskKind::Full, attribute.c_str(), hr);
      if (FAILED(hr) || value != wanted) {
        check.Differs(row.line, name, ": ", attribute, " reads \"", value, "\" (", kov::testkit::StatusText(hr),
                      "), not \"", wanted, "\"");
      }
    }
    // Attributes of the type's own that the row gives no value to have none.
    const auto own = ownOf.find(row.cells[1]);
    if (own != ownOf.end()) {
      for (const std::string& attribute : own->second) {
        bool given = false;
        for (const auto& entry : values) given = given || entry.first == attribute;
        HRESULT hr = S_OK;
        const std::string value = Read(c, KOVQELNavMaskKind::Full, attribute.c_str(), hr);
        if (!given && !value.empty()) check.Differs(row.line, name, ": ", attribute, " reads \"", value, "\"");
      }
    }
    if (prose.find("Every component has an adaptor identificator") != std::string::npos) {
      KOVIAdpPLMIdentificator* adaptor = nullptr;
      if (FAILED(c->GetAdpIdentificator(adaptor)) || adaptor == nullptr) {
        check.Differs(row.line, name, " has no adaptor identificator");
      } else {
        adaptor->Release();
      }
    }
    if (prose.find("is identified by GetPLMID") != std::string::npos ||
        prose.find("is identified by `GetPLMID`") != std::string::npos) {
      KOVPLMID id;
      if (FAILED(KOVQELNavPLMServices::GetPLMID(c, id, false, false)) || id.Serial() != stamp.Serial()) {
        check.Differs(row.line, name, " is not identified by GetPLMID");
      }
    }
    if (allOfOneRead) {
      KOVListPtrKOVIPLMComponent one(0);
      one.Append(c);
      KOVListPtrKOVIQELNavObjAttrRead reads(0);
      const HRESULT hr = KOVPLMQELNavServices::GetAttrReadAccess(one, KOVQELNavMaskKind::Full, reads);
      if (FAILED(hr) || reads.Size() != 1) {
        check.Differs(row.line, name, " gives ", std::to_string(reads.Size()), " read objects per read");
      }
      for (int i = 1; i <= reads.Size(); ++i) reads[i]->Release();
    }
  }
  KOVIPLMComponent* probe = repo.AddComponent("kov-probe-component", "kov-probe-type");
  if (repo.StampOf(probe).Serial() != serial + 1) {
    check.Differs(sectionLine, "the repository holds more components than the table (a new one takes serial ",
                  std::to_string(repo.StampOf(probe).Serial()), ")");
  }

  // The connected user, the locks and the command headers.
  KOVRawCollint flags(0);
  KOVListValKOVUnicodeString holders;
  if (FAILED(KOVQELNavGenericServices::GetLockInfo(all, flags, holders)) || flags.Size() != all.Size()) {
    check.Differs(sectionLine, "the lock service gives no lock per component");
    return 1;
  }
  KOVRawCollint statuses(0);
  KOVListValKOVUnicodeString owners;
  KOVPLMQELNavSecurityServices::GetLockStatus(all, statuses, owners);
  const std::map<std::string, int> statusOf = {
      {"KOVLockHeldByUser", KOVPLMQELNavSecurityServices::KOVLockHeldByUser},
      {"KOVLockHeldByOther", KOVPLMQELNavSecurityServices::KOVLockHeldByOther}};
  std::set<std::string> locked;
  bool othersFree = false;
  int othersLine = 0;
  for (const Row& row : byName["users and locks"]->rows) {
    if (row.cells.size() != 2) {
      check.Differs(row.line, "a users and locks row is not \"| what | value |\"");
      continue;
    }
    const std::string& what = row.cells[0];
    const std::string& value = row.cells[1];
    static const std::regex lockedBy(R"(^locked by (\w+)(.*)$)");
    static const std::regex status(R"((KOVLockHeld\w+))");
    static const std::regex quoted("\"([^\"]+)\"");
    std::smatch match;
    if (what == "connected user") {
      KOVUnicodeString user;
      if (FAILED(KOVQELNavConnectionServices::GetCurrentUserId(user)) || user.Utf8() != value) {
        check.Differs(row.line, "the connected user is \"", user.Utf8(), "\"");
      }
    } else if (what == "every other component") {
      othersFree = value == "free";
      othersLine = row.line;
      if (!othersFree) check.Differs(row.line, "the check reads \"free\" only, not \"", value, "\"");
    } else if (what == "command headers") {
      if (value.rfind("none", 0) != 0 || !std::regex_search(value, match, quoted)) {
        check.Differs(row.line, "the check reads \"none (\\\"<header>\\\" ...)\" only, not \"", value, "\"");
      } else if (KOVCommandHeader::GetHeaderFromList(KOVString(match[1].str().c_str()), 0) != nullptr) {
        check.Differs(row.line, "the header \"", match[1].str(), "\" is registered");
      }
    } else if (lineOf.count(what) != 0 && std::regex_match(value, match, lockedBy)) {
      locked.insert(what);
      const std::string holder = match[1];
      const std::string rest = match[2];
      int position = 0;
      for (int i = 1; i <= all.Size(); ++i) {
        if (all[i] == repo.TryFind(what)) position = i;
      }
      if (flags[position] != 1 || holders[position].Utf8() != holder) {
        check.Differs(row.line, what, " is locked with flag ", std::to_string(flags[position]), " by \"",
                      holders[position].Utf8(), "\"");
      }
      if (std::regex_search(rest, match, status) && (statusOf.count(match[1]) == 0 || statuses.Size() < position ||
                                                     statuses[position] != statusOf.at(match[1]))) {
        check.Differs(row.line, what, ": GetLockStatus gives it ",
                      (statuses.Size() >= position ? std::to_string(statuses[position]) : "nothing"), ", not ",
                      match[1].str());
      }
    } else {
      check.Differs(row.line, "a users and locks row the check cannot read: ", what, " | ", value);
    }
  }
  if (!othersFree) {
    check.Differs(sectionLine, "the users and locks table no longer says the other components are free");
  } else {
    for (int i = 1; i <= all.Size(); ++i) {
      std::string name;
      for (const auto& entry : lineOf) {
        if (repo.TryFind(entry.first) == all[i]) name = entry.first;
      }
      if (locked.count(name) == 0 && flags[i] != 0) {
        check.Differs(othersLine, name, " is locked, by \"", holders[i].Utf8(), "\"");
      }
    }
  }

  kov::standin::Reset();
  if (check.Differences() > 0) {
    std::cout << check.Differences() << " differences between the tables and the embedded default\n";
    return 1;
  }
  std::cout << "The tables of the embedded default are what the repository holds (" << all.Size() << " components)\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: embedded_default <docs/testkit.md>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "embedded_default: cannot read " << argv[1] << "\n";
    return 2;
  }
  // The platform's errors, and the kit's Misuse, say what went wrong: a
  // check that cannot run to its end fails with them.
  try {
    return Compare(in, argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "embedded_default: " << error.what() << "\n";
    return 2;
  }
}
