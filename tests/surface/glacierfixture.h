/*
 * Builds the text of two control file sections from plain structs whose defaults form a working
 * set-up. A test changes the fields it cares about and passes the result of Text() to the model's
 * Build. Most values are written without a label, so their order in Text() carries their meaning
 * and has to match what the model reads.
 */
#pragma once
// The sections "[ice_firn]" and "[permafrost]" for the glacier tests of the
// snow model (used with the snow model fixture of snowfixture.h).
#include <sstream>
#include <string>

namespace glaciertest {

struct IceFirnSection {
    int method = 11;
    double DDFice = 6, DDFfirn = 5, DDFsnow = 4, MF = 2;
    double Aice_min = 0.01, Aice_max = 0.03, Asnow_min = 0.005, Asnow_max = 0.015;
    double kice = 2, kfirn = 3, ksnow = 4;
    double Qice0 = 0, Qfirn0 = 0, Qsnow0 = 0;
    std::string glacName = "glac.txt";
    // Starts with a blank because it is appended directly to a file name on the same line.
    std::string statLine = " 0";
    int readGrid = 0;
    // The first number is the count of firn layers and the second the height of the firn line, so
    // a height above the terrain gives a start without firn.
    std::string firnLine = "3 2000 0.05";
    std::string evalLine = "30 9";
    std::string vaLine = "1 1.36 3 1";
    double debrisScaling = 1;
    int writecode = 0;   // of the melt grids
    int stateWritecode = 0;   // of the firn stack, the mass balances and the glacier part's snow

    std::string Text() const {
        std::ostringstream s;
        s << "[ice_firn]\n"
          << method << " Glacier-Method\n"
          << DDFice << "\n" << DDFfirn << "\n" << DDFsnow << "\n" << MF << "\n"
          << Aice_min << "\n" << Aice_max << "\n" << Asnow_min << "\n" << Asnow_max << "\n"
          << kice << "\n" << kfirn << "\n" << ksnow << "\n"
          << Qice0 << "\n" << Qfirn0 << "\n" << Qsnow0 << "\n"
          << "firn.asc\n" << writecode << "\n"
          << "qfirn.txt" << statLine << "\n"
          << "ice.asc\n" << writecode << "\n"
          << "qice.txt" << statLine << "\n"
          << glacName << statLine << "\n";
        // Methods below 10 end here; the entries that follow belong to the dynamic glaciers.
        if (method < 10) return s.str();
        s << "qsnowglac.txt" << statLine << "\n"
          << readGrid << "\n"
          << firnLine << "\n" << evalLine << "\n" << vaLine << "\n"
          << "firnstack.asc\n" << stateWritecode << "\n"
          << "firnstat.txt" << statLine << "\n"
          << "gmb.asc\n" << stateWritecode << "\n"
          << "gmbold.asc\n" << stateWritecode << "\n"
          << "gmb1.txt" << statLine << "\n"
          << "gmb2.txt" << statLine << "\n"
          << debrisScaling << "\n"
          << "nogl.txt" << statLine << "\n"
          << "sg.asc\n" << stateWritecode << "\nlg.asc\n" << stateWritecode << "\nwg.asc\n"
          << stateWritecode << "\nmeltg.asc\n" << writecode << "\n"
          << "surfg.asc\n" << stateWritecode << "\nsnowtg.asc\n" << stateWritecode
          << "\nevapg.asc\n0\n";
        return s.str();
    }
};

struct PermafrostSection {
    int method = 1;
    // With a minSnowAge of 3, the thaw depth survives two days of snow cover and drops to 0 on the
    // third.
    double minSnowAge = 3, maxSweSnowFree = 2;
    std::string Text() const {
        std::ostringstream s;
        s << "[permafrost]\n" << method << "\n" << minSnowAge << "\n" << maxSweSnowFree << "\n"
          << "thaw.txt 0\n1e-9\n";
        return s.str();
    }
};

}  // namespace glaciertest
