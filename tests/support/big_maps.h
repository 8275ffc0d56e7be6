// Maps that pass what the programs hold in memory, for the tests of both
// harnesses, with the records the tool writes for them worked out from
// the rules.
#ifndef KESTROVETOOL_TESTS_SUPPORT_BIG_MAPS_H
#define KESTROVETOOL_TESTS_SUPPORT_BIG_MAPS_H

#include <cstdio>
#include <string>

// A map and its records as the tool writes them (LF line ends, without the
// wrapper lines).
struct BigMap {
  std::string map;
  std::string records;
};

// Two marked entities of 9,000 key lines of a KiB, keys in sorted order:
// a record of 9 MiB each, so that the first fits in the 16 MiB of records
// held in memory and the second would take them past it.
inline BigMap TwoNineMibRecords() {
  const std::string value(1000, 'v');
  std::string entity = "{\n\"kestrove\" \"\"\n";
  std::string record = "<entity> { ";
  for (int i = 0; i < 9000; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "\"k%04d\" \"", i);
    entity += key + value + "\"\n";
    record += key + value + "\" ";
  }
  entity += "}\n";
  record += "} </entity>\n";
  return {entity + entity, record + record};
}

#endif  // KESTROVETOOL_TESTS_SUPPORT_BIG_MAPS_H
