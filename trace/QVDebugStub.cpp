/*
 * Gives every trace function an empty body, so a program built with these definitions writes no
 * lines and keeps no settings.
 */
#include "trace/QVDebug.h"
void TracePrintf(int, DWORD, const wchar_t*, ...) {}
void TraceEnterScope(int, DWORD, const wchar_t*, ...) {}
void TraceLeaveScope(int, DWORD, const wchar_t*, ...) {}
// Reports 1, the success value, so callers go on as if attached.
int TraceInitEx() { return 1; }
void TraceTerminate(int) {}
void QVDebugSetVerboseLevel(int) {}
void TraceSetTraceDetals(int) {}
void QVDebugOut(const wchar_t*, ...) {}
CTraceScope::CTraceScope(const wchar_t*) {}
CTraceScope::~CTraceScope() {}
CQVTraceInit::CQVTraceInit() : m_freeThreadRecord(1) {}
CQVTraceInit::~CQVTraceInit() {}
