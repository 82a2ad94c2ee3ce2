// The station's print spool file in the data directory and its transfer to
// the printer LPT1 behind a turning progress window.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// DataDirectory + "TEMPPRNT." + StationSuffix: one spool file per station.
std::string PrintSpoolName();

// Starts a print job: a spool file left by an earlier run is transferred
// (and so deleted) first, then the spool file is created empty and kept
// open for writing. A spool file that cannot be created ends the program
// with an input/output error report.
void OpenPrintSpool();

// Adds bytes to the open spool file. A write that fails ends the program
// with an input/output error report.
// REQUIRES: OpenPrintSpool, and ClosePrintSpool not yet called.
void WriteSpool(std::string_view bytes);

// Writes what is left, closes the spool file and transfers it.
void ClosePrintSpool();

// Copies the spool file, when one exists, to the printer and deletes it.
// Every character goes out in its own write, the file's end as one
// character 26; a write the printer refuses is repeated after
// ShowPrinterError until it is taken. A transfer is one printer job: a job
// that fails as a whole (the spooler ended with an error) shows
// ShowPrinterError and is sent again from its first character. The screen
// is as before when it returns, with the block cursor.
void TransferSpoolToPrinter();

// The progress window: columns 26-56, rows 9-13, 5Fh, with its three lines
// in 57h.
void ShowPrintProgress();

// The " Warning! " window of a printer error with its sound; waits for a
// key, restores the screen and draws ShowPrintProgress again.
void ShowPrinterError();

}  // namespace mail
