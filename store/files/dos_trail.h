// How the file calls of one operation went: the first DOS error with its
// function word, a transfer that came back short, and how the latest
// failing call failed. The caller owns it and gives it to each file call.
#pragma once

#include <cstdint>

#include "platform/files.h"

struct DosTrail {
  uint16_t dos_error = 0;  // first DOS error, 0 if none
  // The function word behind the first DOS error; without one, that of a
  // transfer that came back short, else of the latest call.
  uint16_t dos_function = 0;
  // How the latest failing call failed (a lock conflict is retried
  // silently, other failures are not).
  platform::Critical last_critical = platform::Critical::kNone;
  // A transfer came back short (no DOS error): its function word stays.
  bool short_noted = false;

  // Records a file service call.
  void Note(const platform::DosStatus& call) {
    if (!call.ok()) last_critical = call.critical;
    if (dos_error != 0) return;
    if (!call.ok()) {
      dos_function = call.function;
      dos_error = call.error;
    } else if (!short_noted) {
      dos_function = call.function;
    }
  }
  // The latest call moved fewer bytes than asked: the failure has no DOS
  // error, and the function word shown with it stays that call's.
  void NoteShortTransfer() { short_noted = true; }
};
