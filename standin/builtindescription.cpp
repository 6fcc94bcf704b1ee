/*
 * Supplies a fixed JSON text, compiled into the library, that parseDescription can turn into one
 * ECU with a few jobs covering text, numeric, delayed and failing answers. The caller gets a
 * pointer to a string literal, which lives as long as the library is loaded and must not be freed.
 */
#include "description.h"

namespace standin {

// Used when neither KOVR0_STANDIN_CONFIG nor "StandinConfig" names a file.
const char* builtinDescriptionJson()
{
    // In a raw string the backslashes reach the JSON parser as written, so each doubled one there
    // becomes a single one in the value. FS_LESEN gives an error code but no state, so parseAnswer
    // ends it in state 3.
    return R"json(
{
  "config": {
    "EcuPath": "C:\\EDIABAS\\Ecu",
    "TracePath": "C:\\EDIABAS\\Trace",
    "Interface": "STD:OBD",
    "ApiTrace": "0",
    "IfhTrace": "0",
    "Simulation": "0"
  },
  "ecus": {
    "D_MOTOR": {
      "variant": "MSV70",
      "jobs": {
        "INITIALISIERUNG": { "sets": [[ { "name": "JOB_STATUS", "format": "text", "value": "OKAY" } ]] },
        "IDENT": {
          "busyPolls": 2,
          "sets": [[
            { "name": "ID_BMW_NR", "format": "text", "value": "7561234" },
            { "name": "ID_HW_NR", "format": "text", "value": "0261201234" },
            { "name": "ID_DIAG_INDEX", "format": "word", "value": 26 },
            { "name": "ID_DATUM_KW", "format": "byte", "value": 37 },
            { "name": "ID_DATUM_JAHR", "format": "integer", "value": 2007 },
            { "name": "JOB_STATUS", "format": "text", "value": "OKAY" }
          ]]
        },
        "STATUS_MOTORDREHZAHL": {
          "sets": [[
            { "name": "STAT_MOTORDREHZAHL_WERT", "format": "real", "value": 780.0 },
            { "name": "STAT_MOTORDREHZAHL_EINH", "format": "text", "value": "1/min" },
            { "name": "JOB_STATUS", "format": "text", "value": "OKAY" }
          ]]
        },
        "STATUS_KUEHLMITTELTEMPERATUR": {
          "sets": [[
            { "name": "STAT_KUEHLMITTELTEMPERATUR_WERT", "format": "real", "value": 87.5 },
            { "name": "STAT_KUEHLMITTELTEMPERATUR_EINH", "format": "text", "value": "degreeC" },
            { "name": "JOB_STATUS", "format": "text", "value": "OKAY" }
          ]]
        },
        "FS_LESEN": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE FROM CONTROLUNIT" } }
      }
    }
  }
}
)json";
}

} // namespace standin
