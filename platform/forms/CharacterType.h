#pragma once
// The toolkit reads and writes window titles, file names and the clipboard in the locale's
// character type, and the program's texts are Unicode once converted from code page 932: a
// process started with no locale at all (a container, cron, a bare SSH session) would hand X
// tools UTF-8 bytes labelled Latin-1.

// Sets the locale from the environment and, when its character type is not UTF-8, switches
// the character type to C.UTF-8 (in the environment too, for the toolkit and any child
// process); the other categories keep what the environment gave them. Call before the
// toolkit starts.
void UseUtf8CharacterType();
