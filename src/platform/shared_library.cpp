/*
 * Opens a library at run time and looks up functions in it, keeping only the first failure, so a
 * caller can make all its lookups and check once afterwards.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace tilvex {

namespace {

std::string LastLoaderError() {
  // dlerror clears the error it returns, so its text is fetched just once.
  const char* text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

}  // namespace

SharedLibrary::SharedLibrary(std::string soname, std::string_view purpose)
    : m_soname(std::move(soname)), m_purpose(purpose) {
  // RTLD_NOW resolves undefined symbols here, so one that is missing fails the open.
  m_handle.reset(dlopen(m_soname.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!m_handle) {
    m_failure = Failure::Codec(m_purpose + " need " + m_soname +
                               ", which could not be loaded: " + LastLoaderError());
  }
}

void* SharedLibrary::FindAddress(const char* name) {
  if (!m_handle) return nullptr;
  dlerror();  // a null symbol is told from a missing one by dlerror alone
  void* address = dlsym(m_handle.get(), name);
  if (address == nullptr && !m_failure) {
    m_failure = Failure::Codec(m_purpose + " need " + m_soname + ", which lacks " + name + ": " +
                               LastLoaderError());
  }
  return address;
}

void SharedLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

}  // namespace tilvex
