// Names and texts between the program and a POSIX host. On the program's side
// they are code page 437 bytes, as on DOS; on the host's side, bytes in the
// character set of the locale. Under a UTF-8 locale the two are mapped as the
// Windows host maps code page 437 and UTF-16; under any other locale the bytes
// pass unchanged. The contents of files are never mapped.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bytes.h"

namespace migra::posix {

class HostNames {
 public:
  enum class Encoding {
    kBytes,  // bytes pass as they are
    kUtf8,   // UTF-8 on the host, code page 437 in the program
  };

  explicit HostNames(Encoding encoding = Encoding::kBytes);

  // The names of the locale that `environment` selects (locale_encoding).
  // The locale is looked up the first time a text needs it, by this object
  // or a copy: ASCII is spelled alike in both encodings, and the look-up
  // reads the locale's files, which a run whose names are all ASCII never
  // needs.
  static HostNames of_environment(const std::vector<Bytes>& environment);

  // The character set of the locale that `environment` (entries "NAME=value")
  // selects for character types: the first of LC_ALL, LC_CTYPE and LANG that
  // is set and not empty names it, as for setlocale(LC_CTYPE, ""). kUtf8 when
  // the system has that locale and its CODESET is UTF-8. The process's own
  // locale is neither read nor changed.
  static Encoding locale_encoding(const std::vector<Bytes>& environment);

  Encoding encoding() const;

  // Host text as the program's bytes. Under UTF-8 each character becomes its
  // code page 437 code; a character the code page lacks, and each byte that is
  // not part of a well-formed UTF-8 character, becomes "?". `lossless`, when
  // given, tells whether none did.
  Bytes from_host(std::string_view text, bool* lossless = nullptr) const;

  // The program's bytes as host text. Every code has its character, so
  // nothing is lost: from_host gives the bytes back.
  std::string to_host(std::string_view bytes) const;

  // A name or path as the host's name. Under UTF-8, nullopt for one that
  // holds "?", which may stand for a character that could not be mapped: such
  // a name must not reach a file of another name. (On DOS and Windows "?" is
  // never part of a name either.)
  std::optional<std::string> host_name(std::string_view name) const;

 private:
  // The encoding, or the locale's name until it is looked up; shared by the
  // copies, so that it is looked up once.
  struct Choice {
    std::optional<Encoding> encoding;
    std::optional<Bytes> locale;
  };
  std::shared_ptr<Choice> choice_;
};

}  // namespace migra::posix
