// Spreading: carries a change of the client table to every registered piece,
// on each piece's own UI thread.
#pragma once

// Works out the effective colour and posts it to every piece's queue; waits for none.
// Call with no lock held.
void espalhar();

struct PecasDaThread;
// On the thread of `daThread`: every piece of the thread takes the colour in force now (each
// animated, none back to an older colour than it has).
void pintarComACorDeAgora(PecasDaThread& daThread);
