set(TEST_TIMEOUT 400)
list(APPEND TEST_LABELS interop capture)
