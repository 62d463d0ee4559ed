/*
 * Carries out the Win32-style registry calls on hives kept in files. A handle is a small record of
 * hive, path and granted access, held in one process-wide set guarded by a mutex, and calls work
 * on a copy of that record. Reads take a snapshot from ReadHive and look the path up in it;
 * changes run as callbacks inside UpdateHive, which hands them the current hive. Since a handle
 * holds a path and not a pointer into a hive, the key is looked up again on each read or write of
 * a value and may be gone by then. The typed helpers turn numbers and strings into little-endian
 * bytes and back.
 */
#include "platform/registry/registry.h"

#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/registry/hive_store.h"

// An open key: which hive, which path in it, and what the opener may do.
struct HKEY__ {
  platform::registry::HiveId hive;
  // Levels joined by single backslashes with none at either end; empty for a predefined root.
  std::u16string path;
  // The rights asked for at opening, kept as given; later calls test their own bits against them.
  REGSAM access;
};

namespace platform::registry {
namespace {

// Counted in UTF-16 units for one level, not for the whole path.
constexpr std::size_t kMaxKeyNameLength = 255;
// The standard right to delete an object; the access a tree deletion needs.
constexpr REGSAM kDeleteAccess = 0x00010000;
// The bits add up to 0x10009, and all must be present: KEY_READ (0x20019) lacks 0x10000, while
// KEY_ALL_ACCESS (0xF003F) has all three.
constexpr REGSAM kDeleteTreeAccess = kDeleteAccess | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;

// The keys opened and not yet closed, so a stale or foreign handle is refused, not followed.
class OpenKeys {
 public:
  HKEY Add(HiveId hive, std::u16string path, REGSAM access) {
    auto* key = new HKEY__{hive, std::move(path), access};
    const std::lock_guard lock(mutex_);
    keys_.insert(key);
    return key;
  }
  bool Remove(HKEY key) {
    {
      // Erasing under the lock decides which caller owns the deletion: of two threads closing one
      // handle, only one sees a count of 1 and goes on to delete. Describe can no longer find the
      // key by then.
      const std::lock_guard lock(mutex_);
      if (keys_.erase(key) == 0) {
        return false;
      }
    }
    delete key;
    return true;
  }
  // A copy of the open key's description, so no lock is held during file work.
  bool Describe(HKEY key, HKEY__* description) {
    // The predefined handles are fixed numbers, not addresses of an HKEY__, so they must be
    // answered before anything is dereferenced.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
      *description = HKEY__{key == HKEY_CURRENT_USER ? HiveId::kCurrentUser : HiveId::kLocalMachine, {},
                            KEY_ALL_ACCESS};
      return true;
    }
    // Held across the lookup and the copy, so Remove in another thread cannot free the key between
    // them.
    const std::lock_guard lock(mutex_);
    if (keys_.count(key) == 0) {
      return false;
    }
    *description = *key;
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<HKEY> keys_;
};

OpenKeys& Keys() {
  static OpenKeys* keys = new OpenKeys;  // lives until the process ends: handles may outlive statics
  return *keys;
}

// The full path of `subKey` below `parent`: levels joined by "\", one closing "\" tolerated.
// Nothing for an empty or over-long level.
std::optional<std::u16string> JoinPath(const std::u16string& parent, std::u16string_view subKey) {
  if (!subKey.empty() && subKey.back() == u'\\') {
    subKey.remove_suffix(1);
  }
  if (subKey.empty()) {
    return parent;
  }
  std::size_t start = 0;
  // The bound is <= so that an empty last level is still examined. "A\B" passes with ends 1 and 3;
  // "A\\" loses one closing backslash, and the empty level left at position 2 is refused.
  while (start <= subKey.size()) {
    const std::size_t end = std::min(subKey.find(u'\\', start), subKey.size());
    if (end == start || end - start > kMaxKeyNameLength) {
      return std::nullopt;
    }
    start = end + 1;
  }
  return parent.empty() ? std::u16string(subKey) : parent + u"\\" + std::u16string(subKey);
}

// Shared by opening and creating. The handle is made, and result and disposition are written, only
// once the key is known to exist, so a failure leaves both untouched.
LONG OpenOrCreate(HKEY root, std::u16string_view subKey, DWORD options, REGSAM desired, HKEY* result,
                  DWORD* disposition, bool create) {
  if (result == nullptr || options != REG_OPTION_NON_VOLATILE) {
    return ERROR_INVALID_PARAMETER;
  }
  HKEY__ parent{};
  if (!Keys().Describe(root, &parent)) {
    return ERROR_INVALID_HANDLE;
  }
  const std::optional<std::u16string> path = JoinPath(parent.path, subKey);
  if (!path) {
    return ERROR_INVALID_PARAMETER;
  }
  std::u16string storedPath = *path;
  DWORD outcome = REG_OPENED_EXISTING_KEY;
  if (create) {
    // Needed even when the key turns out to exist already.
    if ((parent.access & KEY_CREATE_SUB_KEY) == 0) {
      return ERROR_ACCESS_DENIED;
    }
    // Reading first keeps an existing key from costing a write of the whole hive.
    std::shared_ptr<const Hive> hive;
    LONG status = ReadHive(parent.hive, &hive);
    if (status != ERROR_SUCCESS) {
      return status;
    }
    if (const HiveKey* existing = hive->FindKey(*path)) {
      // The handle takes the spelling stored in the hive, which may differ in case from the
      // caller's.
      storedPath = existing->path;
    } else {
      status = UpdateHive(parent.hive, [&](Hive& current, HiveEdit& edit) {
        // Looked up again because the earlier read held no lock. Success with an empty edit means
        // nothing is written.
        if (const HiveKey* key = current.FindKey(*path)) {
          storedPath = key->path;  // another writer created it meanwhile
          return static_cast<LONG>(ERROR_SUCCESS);
        }
        edit.records = KeyRecord(*path);
        outcome = REG_CREATED_NEW_KEY;
        return static_cast<LONG>(ERROR_SUCCESS);
      });
      if (status != ERROR_SUCCESS) {
        return status;
      }
    }
  } else {
    std::shared_ptr<const Hive> hive;
    const LONG status = ReadHive(parent.hive, &hive);
    if (status != ERROR_SUCCESS) {
      return status;
    }
    const HiveKey* key = hive->FindKey(*path);
    if (key == nullptr) {
      return ERROR_FILE_NOT_FOUND;
    }
    storedPath = key->path;
  }
  *result = Keys().Add(parent.hive, std::move(storedPath), desired);
  if (disposition != nullptr) {
    *disposition = outcome;
  }
  return ERROR_SUCCESS;
}

// Low byte first, then two zero bytes for the terminating null: "A" gives 41 00 00 00, and empty
// text gives 00 00.
std::vector<BYTE> TextBytes(std::u16string_view text) {
  std::vector<BYTE> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Copies the value out of the snapshot, so callers need not keep the hive. A key deleted since
// opening and a missing value give the same code.
LONG ReadValue(HKEY key, std::u16string_view valueName, HiveValue* value) {
  HKEY__ opened{};
  if (!Keys().Describe(key, &opened)) {
    return ERROR_INVALID_HANDLE;
  }
  if ((opened.access & KEY_QUERY_VALUE) == 0) {
    return ERROR_ACCESS_DENIED;
  }
  std::shared_ptr<const Hive> hive;
  if (const LONG status = ReadHive(opened.hive, &hive); status != ERROR_SUCCESS) {
    return status;
  }
  const HiveKey* found = hive->FindKey(opened.path);
  const HiveValue* stored = found == nullptr ? nullptr : found->FindValue(valueName);
  if (stored == nullptr) {
    return ERROR_FILE_NOT_FOUND;
  }
  *value = *stored;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyEx(HKEY root, std::u16string_view subKey, DWORD options, REGSAM desired, HKEY* result) {
  return OpenOrCreate(root, subKey, options, desired, result, nullptr, false);
}

LONG RegCreateKeyEx(HKEY root, std::u16string_view subKey, DWORD options, REGSAM desired, HKEY* result,
                    DWORD* disposition) {
  return OpenOrCreate(root, subKey, options, desired, result, disposition, true);
}

LONG RegCloseKey(HKEY key) {
  // These are not in the set of open keys, so Remove would report them as invalid.
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
    return ERROR_SUCCESS;
  }
  return Keys().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegDeleteTree(HKEY root, std::u16string_view subKey) {
  HKEY__ parent{};
  if (!Keys().Describe(root, &parent)) {
    return ERROR_INVALID_HANDLE;
  }
  if ((parent.access & kDeleteTreeAccess) != kDeleteTreeAccess) {
    return ERROR_ACCESS_DENIED;
  }
  const std::optional<std::u16string> path = JoinPath(parent.path, subKey);
  if (!path) {
    return ERROR_INVALID_PARAMETER;
  }
  // The outcome of DeleteTree serves twice: true asks for the whole hive to be written, false
  // becomes ERROR_FILE_NOT_FOUND and requests no write.
  return UpdateHive(parent.hive, [&](Hive& hive, HiveEdit& edit) {
    // An empty sub-key names the open key itself, which is emptied and stays.
    edit.rewrite = hive.DeleteTree(*path, *path == parent.path);
    return static_cast<LONG>(edit.rewrite ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  });
}

LONG RegQueryValueEx(HKEY key, std::u16string_view valueName, DWORD* type, BYTE* data, DWORD* dataSize) {
  if (data != nullptr && dataSize == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  HiveValue value;
  if (const LONG status = ReadValue(key, valueName, &value); status != ERROR_SUCCESS) {
    return status;
  }
  // Set before the size is checked, so a caller given ERROR_MORE_DATA has the type as well.
  if (type != nullptr) {
    *type = value.type;
  }
  if (dataSize == nullptr) {
    return ERROR_SUCCESS;
  }
  const auto needed = static_cast<DWORD>(value.data.size());
  // A 4-byte value and a 2-byte buffer set the size to 4 and copy nothing; there are no partial
  // copies.
  if (data != nullptr && *dataSize < needed) {
    *dataSize = needed;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr) {
    std::copy(value.data.begin(), value.data.end(), data);
  }
  *dataSize = needed;
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, std::u16string_view valueName, DWORD type, const BYTE* data, DWORD dataSize) {
  if (data == nullptr && dataSize != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  HKEY__ opened{};
  if (!Keys().Describe(key, &opened)) {
    return ERROR_INVALID_HANDLE;
  }
  if ((opened.access & KEY_SET_VALUE) == 0) {
    return ERROR_ACCESS_DENIED;
  }
  std::vector<BYTE> bytes(data, data + dataSize);
  return UpdateHive(opened.hive, [&](Hive& hive, HiveEdit& edit) {
    // Checked inside the update, since the key may have been deleted after it was opened; setting
    // a value does not bring it back.
    const HiveKey* target = hive.FindKey(opened.path);
    if (target == nullptr) {
      return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    }
    edit.records = ValueRecord(target->path, HiveValue{std::u16string(valueName), type, std::move(bytes)});
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG QueryDwordValue(HKEY key, std::u16string_view valueName, DWORD* value) {
  if (value == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  HiveValue stored;
  if (const LONG status = ReadValue(key, valueName, &stored); status != ERROR_SUCCESS) {
    return status;
  }
  // The size check keeps the four indexes below in range. Bytes 02 01 00 00 read as 258; the top
  // byte is widened to DWORD before its shift, as 0x80 or more shifted by 24 would not fit a
  // signed int.
  if (stored.type != REG_DWORD || stored.data.size() != sizeof(DWORD)) {
    return ERROR_INVALID_DATA;
  }
  *value = stored.data[0] | (stored.data[1] << 8) | (stored.data[2] << 16) | (static_cast<DWORD>(stored.data[3]) << 24);
  return ERROR_SUCCESS;
}

LONG QueryStringValue(HKEY key, std::u16string_view valueName, std::u16string* value) {
  if (value == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  HiveValue stored;
  if (const LONG status = ReadValue(key, valueName, &stored); status != ERROR_SUCCESS) {
    return status;
  }
  if (stored.type != REG_SZ && stored.type != REG_EXPAND_SZ) {
    return ERROR_INVALID_DATA;
  }
  std::u16string text;
  // Needs a whole pair of bytes, so an odd last byte is ignored and empty data gives an empty
  // string. A missing terminating null does no harm: the loop ends with the data.
  for (std::size_t i = 0; i + 1 < stored.data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(stored.data[i] | (stored.data[i + 1] << 8));
    if (unit == u'\0') {
      break;
    }
    text += unit;
  }
  *value = std::move(text);
  return ERROR_SUCCESS;
}

LONG SetDwordValue(HKEY key, std::u16string_view valueName, DWORD value) {
  // Lowest byte first whatever the machine's own order, matching QueryDwordValue: 258 is stored as
  // 02 01 00 00.
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
  return RegSetValueEx(key, valueName, REG_DWORD, bytes, sizeof bytes);
}

LONG SetStringValue(HKEY key, std::u16string_view valueName, std::u16string_view value) {
  // The whole view is stored, including any null inside it, but QueryStringValue stops at the
  // first: "a", null, "b" takes 8 bytes and reads back as "a".
  const std::vector<BYTE> bytes = TextBytes(value);
  return RegSetValueEx(key, valueName, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}

}  // namespace platform::registry
