/*
 * Supplies the JSON texts for a scan against a simulated car: a configuration with short time
 * limits, and a vehicle in which one chosen job can be made to hang.
 */
#include "support/scanscenarios.h"

namespace testsupport {

QByteArray fastScanConfig()
{
    return R"({ "timeoutsMs": { "functional": 3000, "ident": 3000,
    "probe": 3000, "functionalRetry": 3000, "extraProbe": 3000 } })";
}

QByteArray kwpVehicleScenario(KwpHang hang)
{
    // The two marks stand where a job's object opens, so the text put there must end in a comma.
    // The ALL argument has its own "stuck" set to false, apart from the one at job level.
    QByteArray json = R"json({
  "ecus": {
    "d_cas": { "jobs": { "STATUS_FAHRGESTELLNUMMER": { @VIN@
      "sets": [[ { "name": "FGNUMMER", "format": "text", "value": "WBAPM71090A123456" } ]] } } },
    "fzgident": { "jobs": { "GM_LESEN_TYPSCHLUESSEL": {
      "arguments": { "PM71": { "sets": [[ { "name": "BR_TXT", "format": "text", "value": "E90" } ]] } } } } },
    "e60": { "jobs": { "IDENT_FUNKTIONAL": { @PASS@ "arguments": { "ALL": { "stuck": false } },
      "sets": [
        [ { "name": "ECU_ADR", "format": "text", "value": "0x12" },
          { "name": "ECU_SGBD", "format": "text", "value": "MSD80" } ],
        [ { "name": "ECU_ADR", "format": "text", "value": "0x60" },
          { "name": "ECU_SGBD", "format": "text", "value": "KOMBI90" } ] ] } } }
  }
})json";
    // Both marks have to be replaced for each value of hang, since a mark left behind is not valid
    // JSON; Nowhere turns both into nothing.
    json.replace("@VIN@", hang == KwpHang::ReadingTheVin ? R"("stuck": true,)" : "");
    return json.replace("@PASS@", hang == KwpHang::InAFurtherPass ? R"("stuck": true,)" : "");
}

} // namespace testsupport
