#include "platform/error.h"

namespace veltrix::platform {

namespace {
class Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "system"; }
  std::string message(int code) const override { return ErrorText(code); }
};
}  // namespace

const std::error_category& SystemCategory() {
  static const Category category;
  return category;
}

void ThrowSystemError(int code, std::string_view action, std::string_view path) {
  std::string what(action);
  what += " \"";
  what += path;
  what += '"';
  throw std::system_error(code, SystemCategory(), what);
}

}  // namespace veltrix::platform
