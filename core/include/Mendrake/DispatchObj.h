// A dispatcher message: a command or UI-event code and at most one typed parameter per key.
// Messages live in a pool (CObjCache) and are reused; a free message has code 0 and no
// parameters. The parameter operations are inline, like CParmObj.
#pragma once

#include <cstddef>
#include <map>

#include "Mendrake/CParmObj.h"
#include "Mendrake/CTString.h"
#include "Mendrake/Mendrake_export.h"

class MENDRAKE_EXPORT DispatchObj {
 public:
  DispatchObj();
  DispatchObj(const DispatchObj&) = default;
  DispatchObj& operator=(const DispatchObj&) = default;
  virtual ~DispatchObj();

  int GetCode() const;
  void SetCode(int code);
  // Code 0 and no parameters: the state in which the pool hands a message out.
  void Clear();

  // Storing under a key that is present replaces that parameter, its type too.
  void SetParam(int key, const char16_t* text) { m_params[key] = CParmObj(text); }
  void SetParam(int key, const char* utf8) { m_params[key] = CParmObj(utf8); }
  void SetParam(int key, CTString text) { m_params[key] = CParmObj(text); }
  void SetParam(int key, int value) { m_params[key] = CParmObj(value); }
  void SetParam(int key, bool value) { m_params[key] = CParmObj(value); }
  void SetParam(int key, void* value) { m_params[key] = CParmObj(value); }
  void SetParam(int key, CParmObj value) { m_params[key] = value; }

  // Copies the parameter under `key` into *out; false, *out unchanged, when there is none.
  bool GetParam(int key, CParmObj* out) const {
    const auto found = m_params.find(key);
    if (found == m_params.end()) {
      return false;
    }
    *out = found->second;
    return true;
  }

  std::size_t GetParamCount() const { return m_params.size(); }

 private:
  int m_code;
  std::map<int, CParmObj> m_params;
};
