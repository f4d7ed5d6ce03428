// Spreading: carries a change of the client table to every registered piece,
// on each piece's own UI thread.
#pragma once

// Works out the effective colour and posts it to every piece's queue; waits for none.
// Call with no lock held.
void espalhar();
