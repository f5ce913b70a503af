// Undo takes back one recorded change, not the whole list.
//
// A step remembers the lists around the change it records. Between that
// change and its undo the list may have moved on without an undo step of its
// own: an event dropped onto the sidebar became a task, a scheduled task left,
// the service's list arrived. Putting the old list back would erase those; so
// undo works task by task on the list as it is now:
// - a task the step added leaves;
// - a task the step deleted comes back where it stood, unless it is back already;
// - a member (title, done, list) the step changed returns to its earlier value,
//   but only while it still holds the value the step gave it: a newer value
//   came from elsewhere and is not the step's to take back. A task that has
//   gone since is left gone.
import type { Task } from './model';

export interface UndoStep {
  before: readonly Task[];
  after: readonly Task[];
}

const MEMBERS = ['title', 'done', 'group'] as const;

function restoreMembers(task: Task, was: Task, became: Task): Task {
  let restored = task;
  for (const member of MEMBERS) {
    if (was[member] !== became[member] && task[member] === became[member]) {
      restored = { ...restored, [member]: was[member] };
    }
  }
  return restored;
}

/** The list `current` with the change recorded in `step` taken back. */
export function revertStep(current: readonly Task[], step: UndoStep): Task[] {
  const earlier = new Map(step.before.map((task) => [task.id, task]));
  const later = new Map(step.after.map((task) => [task.id, task]));

  const result: Task[] = [];
  for (const task of current) {
    const was = earlier.get(task.id);
    const became = later.get(task.id);
    if (!was && became) continue;
    result.push(was && became ? restoreMembers(task, was, became) : task);
  }

  // In the step's own order, so several tasks deleted together return in order.
  step.before.forEach((task, index) => {
    if (later.has(task.id) || result.some((entry) => entry.id === task.id)) return;
    let at = 0;
    for (let i = index - 1; i >= 0; i -= 1) {
      const neighbour = step.before[i]!.id;
      const found = result.findIndex((entry) => entry.id === neighbour);
      if (found >= 0) {
        at = found + 1;
        break;
      }
    }
    result.splice(at, 0, task);
  });
  return result;
}
