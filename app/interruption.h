#pragma once

// An interrupted sort removes its temporary file, then ends as the signal would:
// installed for SIGINT, SIGTERM, SIGHUP and SIGQUIT.
void removeTemporaryOnSignals();
