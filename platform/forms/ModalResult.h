#pragma once
// How a modal form was dismissed: by the button that carries the result, or Cancel by its
// close box.
enum class TModalResult { mrNone, mrOk, mrCancel };
