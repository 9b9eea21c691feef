# Finds libmosquitto (the MQTT client library) and defines Mosquitto::Mosquitto.
include(PelorinFindLibrary)
pelorin_find_library(Mosquitto Mosquitto::Mosquitto HEADER mosquitto.h NAMES mosquitto PKG libmosquitto)
