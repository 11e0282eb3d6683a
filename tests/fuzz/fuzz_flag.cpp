// Under libFuzzer there is no replay runner: only the fast checks run.
bool fuzzReplayChecks = false;
