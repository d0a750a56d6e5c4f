// The reference-button pulse: the text of the reference and timing buttons swings from the
// category's button colour toward its hover colour and back, pauses, and starts again.
#include "class/identity/identity.h"
#include "class/interaction/interaction.h"

namespace {

const double kStepFactor = 0.1;          // one tick moves a tenth of the way to the hover colour
const t_atom_long kLastColourTick = 10;  // the tick that finds this count is a half's last
const long kTickMs = 100;
const long kPauseMs = 1000;  // between a swing's return and the next swing

}  // namespace

// The colour and its step start again from the category's button colour; direction and count go
// on from where they were, so a restart in the middle of a swing shifts the swing.
void quorvane_ref_clock(t_quorvane* x) {
  const t_atom_long i = quorvane_color_row(x);
  const t_rgba& start = quorvane_color_top_ref[i];
  const t_rgba& over = quorvane_color_top_ref_over[i];
  x->ref_color[0] = start.red;
  x->ref_color[1] = start.green;
  x->ref_color[2] = start.blue;
  x->ref_color[3] = start.alpha;
  x->ref_step[0] = (over.red - x->ref_color[0]) * kStepFactor;
  x->ref_step[1] = (over.green - x->ref_color[1]) * kStepFactor;
  x->ref_step[2] = (over.blue - x->ref_color[2]) * kStepFactor;
  if (x->pulse_clock) clock_delay(x->pulse_clock, 0);
}

// Each half has eleven colour ticks and then one turning tick; only colour ticks change the
// colour, and the boxes change only later, from the queue element.
void quorvane_clock_update(t_quorvane* x) {
  const t_atom_long k = x->pulse_count;
  x->pulse_count = k + 1;

  if (k <= kLastColourTick) {
    const double sign = x->pulse_direction ? 1.0 : -1.0;
    for (int c = 0; c < 3; c++) x->ref_color[c] += sign * x->ref_step[c];
    clock_delay(x->pulse_clock, kTickMs);
    qelem_set(x->pulse_qelem);
    return;
  }

  x->pulse_count = 0;
  x->pulse_direction = x->pulse_direction ? 0 : 1;
  clock_delay(x->pulse_clock, x->pulse_direction ? kPauseMs : kTickMs);
}

void quorvane_qelem_send(t_quorvane* x) {
  t_rgba color = {x->ref_color[0], x->ref_color[1], x->ref_color[2], x->ref_color[3]};
  if (x->top_ref) object_attr_setcolor(x->top_ref, ps_textcolor, &color);
  if (x->itm_button) object_attr_setcolor(x->itm_button, ps_textcolor, &color);
}

void quorvane_pulse_stop(t_quorvane* x) {
  if (x->pulse_clock) clock_unset(x->pulse_clock);
  if (x->pulse_qelem) qelem_unset(x->pulse_qelem);
}
