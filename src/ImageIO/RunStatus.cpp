// The exit status, the summary and the system's reasons.
#include "RunStatus.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

RunTally Tally;
volatile int Interrupted;
static int Gravest = RunComplete;

void NoteRunStatus(int Status) {
  if (Status > Gravest) Gravest = Status;
}

int RunStatus(void) { return Gravest; }

void SayReason(const char* Verb, const char* Path, int Err) {
  fflush(stdout);
  fprintf(stderr, "discsift: cannot %s %s: %s\n", Verb, Path, strerror(Err));
}

static void OnInterrupt(int Signal) {
  (void)Signal;
  Interrupted = 1;
}

void CatchInterrupts(void) {
  signal(SIGINT, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
}

void EndRun(void) {
  fflush(stdout);
  exit(Gravest);
}
