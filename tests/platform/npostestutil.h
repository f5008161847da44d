// Environment overrides for the platform tests, beside the shared scratch
// folder.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

#include "support/nptempdir.h"

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class NPenvOverride {
 public:
  NPenvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~NPenvOverride() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};
