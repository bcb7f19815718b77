// The platform's strings: a narrow string and a Unicode string, both values.
#ifndef KOV_STRINGS_H
#define KOV_STRINGS_H

#include <string>

// A narrow string built from a C string.
class KOVString {
 public:
  KOVString();
  // Copies text; a null text gives an empty string.
  KOVString(const char* text);  // NOLINT(google-explicit-constructor): the platform converts
  KOVString(const KOVString& other);
  KOVString& operator=(const KOVString& other);
  ~KOVString();

  // The characters, zero-terminated; valid as long as the string is.
  const char* CastToCharPtr() const { return _text.c_str(); }
  int GetLengthInChar() const { return static_cast<int>(_text.size()); }
  bool operator==(const KOVString& other) const { return _text == other._text; }
  bool operator!=(const KOVString& other) const { return _text != other._text; }

 private:
  std::string _text;
};

// A Unicode string (held as UTF-8). Empty when default-built.
class KOVUnicodeString {
 public:
  KOVUnicodeString() = default;
  // Copies UTF-8 text; a null text gives an empty string.
  explicit KOVUnicodeString(const char* utf8);
  explicit KOVUnicodeString(std::string utf8);

  // Non-zero when the two strings are equal, 0 otherwise.
  int Compare(const KOVUnicodeString& other) const;
  // The text as UTF-8; valid as long as the string is unchanged.
  const char* ConvertToChar() const { return _text.c_str(); }
  const std::string& Utf8() const { return _text; }
  int GetLengthInChar() const { return static_cast<int>(_text.size()); }
  int IsNull() const { return _text.empty() ? 1 : 0; }
  void Clear() { _text.clear(); }
  bool operator==(const KOVUnicodeString& other) const { return _text == other._text; }
  bool operator!=(const KOVUnicodeString& other) const { return _text != other._text; }

 private:
  std::string _text;
};

#endif  // KOV_STRINGS_H
