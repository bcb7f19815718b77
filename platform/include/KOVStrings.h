/// \file
/// The platform's strings: a narrow string and a Unicode string, both values.
#ifndef KOV_STRINGS_H
#define KOV_STRINGS_H

#include <string>

/// A narrow string built from a C string.
class KOVString {
 public:
  /// An empty string.
  KOVString();
  /// Copies text; a null text gives an empty string.
  KOVString(const char* text);  // NOLINT(google-explicit-constructor): the platform converts
  /// Copies other's characters.
  KOVString(const KOVString& other);
  /// Copies other's characters in place of its own.
  KOVString& operator=(const KOVString& other);
  /// Frees the characters.
  ~KOVString();

  /// The characters, zero-terminated; valid as long as the string is
  /// unchanged.
  const char* CastToCharPtr() const { return _text.c_str(); }
  /// The number of characters, the terminating zero left out.
  int GetLengthInChar() const { return static_cast<int>(_text.size()); }
  /// Character by character.
  bool operator==(const KOVString& other) const { return _text == other._text; }
  /// True when any character differs, or the lengths.
  bool operator!=(const KOVString& other) const { return _text != other._text; }

 private:
  std::string _text;
};

/// A Unicode string (held as UTF-8). Empty when default-built.
class KOVUnicodeString {
 public:
  /// An empty string.
  KOVUnicodeString() = default;
  /// Copies UTF-8 text; a null text gives an empty string.
  explicit KOVUnicodeString(const char* utf8);
  /// Takes the UTF-8 text over.
  explicit KOVUnicodeString(std::string utf8);

  /// Non-zero when the two strings are equal, 0 otherwise (two empty strings
  /// are equal).
  int Compare(const KOVUnicodeString& other) const;
  /// The text as UTF-8, zero-terminated; valid as long as the string is
  /// unchanged.
  const char* ConvertToChar() const { return _text.c_str(); }
  /// The same, as a standard string.
  const std::string& Utf8() const { return _text; }
  /// The length of the UTF-8 text, in bytes.
  int GetLengthInChar() const { return static_cast<int>(_text.size()); }
  /// 1 for an empty string, 0 otherwise.
  int IsNull() const { return _text.empty() ? 1 : 0; }
  /// Empties the string.
  void Clear() { _text.clear(); }
  /// Byte by byte, as Compare, without telling the platform.
  bool operator==(const KOVUnicodeString& other) const { return _text == other._text; }
  /// True when any byte differs, or the lengths; without telling the platform.
  bool operator!=(const KOVUnicodeString& other) const { return _text != other._text; }

 private:
  std::string _text;
};

#endif  // KOV_STRINGS_H
