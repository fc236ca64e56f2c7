#include "platform/failure.h"

#include "platform/file_system.h"

std::string Failure::told() const {
  std::string text = file;
  for (const std::string& part :
       {action, error_number != 0 ? file_system::error_text(error_number) : reason}) {
    if (part.empty()) continue;
    if (!text.empty()) text += ": ";
    text += part;
  }
  return text;
}
