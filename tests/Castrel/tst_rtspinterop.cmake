set(TEST_TIMEOUT 400)
set(TEST_DEPENDS castrel_feeder)
list(APPEND TEST_LABELS interop)
