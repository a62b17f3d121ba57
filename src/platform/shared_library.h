// A library opened when it is first needed rather than at start: the writers of formats that a
// run may never save (PNG, GIF, TIFF) take their codec this way, so that a program that saves
// none of them does not pay for loading them and the libraries they bring.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace tilvex {

class SharedLibrary {
 public:
  // Opens the library by its SONAME ("libtiff.so.6"); purpose, what needs it ("TIFF pictures"),
  // words the failure: "TIFF pictures need libtiff.so.6, which could not be loaded: ...".
  SharedLibrary(std::string soname, std::string_view purpose);

  // The function of that name as its header declares it (Find<decltype(TIFFClose)>), or null;
  // the first one missing becomes the failure.
  template <typename Function>
  Function* Find(const char* name) {
    return reinterpret_cast<Function*>(FindAddress(name));
  }

  // Nothing when the library and every function asked for were found.
  const std::optional<Failure>& Failed() const { return m_failure; }

 private:
  void* FindAddress(const char* name);

  struct Closer {
    void operator()(void* handle) const;
  };
  std::string m_soname;
  std::string m_purpose;
  std::unique_ptr<void, Closer> m_handle;
  std::optional<Failure> m_failure;
};

// A member of a struct of a library's functions: a pointer named and typed as the function its
// header declares, found in the library member `library` declared before it.
#define TILVEX_LIBRARY_FUNCTION(name) decltype(&::name) name = library.Find<decltype(::name)>(#name)

}  // namespace tilvex
