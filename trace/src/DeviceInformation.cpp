#include "Sollwick/Sollwick.h"

DEVICE_INFORMATION::DEVICE_INFORMATION() : m_TraceFormat(0) {}

DEVICE_INFORMATION::DEVICE_INFORMATION(const DEVICE_INFORMATION& other) = default;

// CTString has no move of its own: a move copies, and the source keeps its texts.
DEVICE_INFORMATION::DEVICE_INFORMATION(DEVICE_INFORMATION&& other) : DEVICE_INFORMATION(other) {}

DEVICE_INFORMATION& DEVICE_INFORMATION::operator=(const DEVICE_INFORMATION& other) = default;

DEVICE_INFORMATION& DEVICE_INFORMATION::operator=(DEVICE_INFORMATION&& other) { return *this = other; }

DEVICE_INFORMATION::~DEVICE_INFORMATION() = default;
