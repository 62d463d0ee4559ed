/*
 * Keeps an integer code together with its parameters; Clear returns both to the freshly
 * constructed state.
 */
#include "Mendrake/DispatchObj.h"

DispatchObj::DispatchObj() : m_code(0) {}

DispatchObj::~DispatchObj() = default;

int DispatchObj::GetCode() const { return m_code; }

void DispatchObj::SetCode(int code) { m_code = code; }

void DispatchObj::Clear() {
  m_code = 0;
  m_params.clear();
}
