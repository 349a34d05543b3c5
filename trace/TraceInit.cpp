// The process's attachment to the trace library for the whole run.

#include "trace/QVDebug.h"

CQVTraceInit::CQVTraceInit() : m_freeThreadRecord(1) { TraceInitEx(); }

CQVTraceInit::~CQVTraceInit() { TraceTerminate(m_freeThreadRecord); }

// Constructed before every global of default priority, whatever the link order, so that the
// application object's constructor finds the main thread attached; and so destroyed after them.
// The library is linked whole into every program, so this object is there although nothing
// names it.
CQVTraceInit g_QVTraceInit __attribute__((init_priority(101)));
