#pragma once
// A view that writes down every operation the flow asks of it, and keeps track of which of the
// original pictures each picture shows, so a test sees what the screen showed at each present.
#include "app/flow/PlayView.h"

#include <map>
#include <string>
#include <vector>

inline const char* PictureName(Picture picture) {
    switch (picture) {
    case Picture::cg:
        return "cg";
    case Picture::main_cg:
        return "main_cg";
    case Picture::heart1:
        return "heart1";
    case Picture::heart2:
        return "heart2";
    case Picture::heart3:
        return "heart3";
    case Picture::naku1:
        return "naku1";
    case Picture::naku2:
        return "naku2";
    case Picture::naku3:
        return "naku3";
    case Picture::endcg:
        return "endcg";
    }
    return "?";
}

class SpyView : public PlayView {
public:
    SpyView() {
        for (Picture p : {Picture::main_cg, Picture::heart1, Picture::heart2, Picture::heart3,
                          Picture::naku1, Picture::naku2, Picture::naku3, Picture::endcg})
            FShows[p] = PictureName(p);
        FShows[Picture::cg] = "main_cg"; // the shown picture starts as the rest picture
    }

    // "draw heart1>cg", "zoom endcg>cg 74,74,76,76", "present heart1" (what cg shows then),
    // "pause", "message " followed by the message's bytes and "error " by the error box's.
    std::vector<std::string> Log;
    std::vector<PictureRect> ZoomSquares;

    void Draw(Picture source, Picture target) override {
        Log.push_back(std::string("draw ") + PictureName(source) + ">" + PictureName(target));
        FShows[target] = FShows[source];
    }
    void Zoom(Picture source, Picture target, const PictureRect& s) override {
        Log.push_back(std::string("zoom ") + PictureName(source) + ">" + PictureName(target) + " " +
                      std::to_string(s.Left) + "," + std::to_string(s.Top) + "," +
                      std::to_string(s.Right) + "," + std::to_string(s.Bottom));
        ZoomSquares.push_back(s);
    }
    void Present() override { Log.push_back("present " + FShows[Picture::cg]); }
    void Pause() override { Log.push_back("pause"); }
    void Message(const std::string& text) override { Log.push_back("message " + text); }
    void Error(const std::string& text) override { Log.push_back("error " + text); }

    // The original picture `picture` now shows.
    const std::string& Shows(Picture picture) { return FShows[picture]; }

    std::vector<std::string> Take() {
        std::vector<std::string> log;
        log.swap(Log);
        return log;
    }

private:
    std::map<Picture, std::string> FShows;
};
