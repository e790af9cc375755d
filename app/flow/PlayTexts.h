#pragma once
// Every line the toy shows, as Shift-JIS bytes with lines separated by a single CR.
#include <string>

struct PlayTexts {
    // Greetings by the start just counted.
    std::string Greet2, Greet5, Greet10, Greet20, Greet30;
    // Lines of the "ダルイ" presses that move the mood on.
    std::string Press11, Press21, Press41;
    // Answers of the "泣く" button in the even moods 0, 2, 4, 6.
    std::string Answer0, Answer2, Answer4, Answer6;
    // The two closing lines, one picked at random.
    std::string Close0, Close1;
    std::string Credits;
};

// Converted once, on first use.
const PlayTexts& Texts();
