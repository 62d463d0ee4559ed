// The program file a Windows-form path names: "X.exe" is the program "X".
#pragma once

#include <filesystem>
#include <string_view>

namespace platform::service {

std::filesystem::path ProgramFile(std::u16string_view windowsPath);

}  // namespace platform::service
