#pragma once

// Waits ms milliseconds while the event loop keeps handling input, painting,
// timers and posted work (the serial replies arrive this way). Never spins;
// returns early when the application is told to quit meanwhile.
void DelayWithMessages(int ms);
