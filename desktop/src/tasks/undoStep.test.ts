import { describe, expect, it } from 'vitest';
import { putTask, toggleDone, withoutTask, type Task } from './model';
import { revertStep, type UndoStep } from './undoStep';

const milk: Task = { id: 'a', title: 'Buy milk', done: false, group: 'Today' };
const call: Task = { id: 'b', title: 'Call Ada', done: false, group: 'Upcoming' };
const plants: Task = { id: 'c', title: 'Water the plants', done: false, group: 'Today' };
const dropped: Task = { id: 'd', title: 'Planning', done: false, group: 'Today' };

const step = (before: Task[], after: Task[]): UndoStep => ({ before, after });

describe('revertStep', () => {
  it.each([
    {
      name: 'a task added by hand leaves; one dropped in since stays',
      step: step([], [plants]),
      current: [plants, dropped],
      expected: [dropped],
    },
    {
      name: 'a toggle goes back; a task dropped in since stays',
      step: step([milk], [{ ...milk, done: true }]),
      current: [{ ...milk, done: true }, dropped],
      expected: [milk, dropped],
    },
    {
      name: 'a deleted task returns to its place, after its neighbour that is still there',
      step: step([milk, call, plants], [milk, plants]),
      current: [milk, plants, dropped],
      expected: [milk, call, plants, dropped],
    },
    {
      name: 'a deleted first task returns first',
      step: step([milk, call], [call]),
      current: [call, dropped],
      expected: [milk, call, dropped],
    },
    {
      name: 'a deleted task whose neighbour left since returns after the next one still there',
      step: step([milk, call, plants], [milk, plants]),
      current: [plants, dropped],
      expected: [call, plants, dropped],
    },
    {
      name: 'a deleted task that is back already is not doubled',
      step: step([milk, call], [milk]),
      current: [milk, call],
      expected: [milk, call],
    },
    {
      name: 'a renamed task that was scheduled away since stays gone',
      step: step([milk], [{ ...milk, title: 'Buy oat milk' }]),
      current: [dropped],
      expected: [dropped],
    },
    {
      name: 'only the members the step changed go back',
      step: step([milk], [{ ...milk, title: 'Buy oat milk' }]),
      current: [{ ...milk, title: 'Buy oat milk', group: 'Upcoming' as const }],
      expected: [{ ...milk, group: 'Upcoming' as const }],
    },
    {
      name: 'a member changed again since (the service’s list) keeps the newer value',
      step: step([milk], [{ ...milk, title: 'Buy oat milk' }]),
      current: [{ ...milk, title: 'Buy soy milk' }],
      expected: [{ ...milk, title: 'Buy soy milk' }],
    },
    {
      name: 'a change that was rolled back leaves nothing to take back',
      step: step([milk], [milk, plants]),
      current: [milk],
      expected: [milk],
    },
  ])('$name', ({ step: recorded, current, expected }) => {
    expect(revertStep(current, recorded)).toStrictEqual(expected);
  });
});

/** A small seeded generator, so a failing sequence can be replayed. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

type Operation = { recorded: boolean; apply: (tasks: readonly Task[]) => readonly Task[] };

/**
 * Random sessions of edits with undo steps (toggle, rename, move to the other
 * list, add, delete) mixed with changes without one (an event dropped in, a
 * scheduled task removed), each taking effect on the list of its moment.
 */
function session(next: () => number, length: number): Operation[] {
  let tasks: readonly Task[] = [milk, call, plants];
  let made = 0;
  const pick = () => tasks[Math.floor(next() * tasks.length)];
  const operations: Operation[] = [];
  for (let i = 0; i < length; i += 1) {
    const roll = next();
    const target = pick();
    let operation: Operation;
    if (roll < 0.15) {
      const task: Task = { id: `dropped-${(made += 1)}`, title: `Dropped ${made}`, done: false, group: 'Today' };
      operation = { recorded: false, apply: (list) => [...list, task] };
    } else if (roll < 0.25 && target) {
      operation = { recorded: false, apply: (list) => withoutTask(list, target.id) };
    } else if (roll < 0.4) {
      const task: Task = { id: `added-${(made += 1)}`, title: `Added ${made}`, done: false, group: 'Upcoming' };
      operation = { recorded: true, apply: (list) => putTask(list, task) };
    } else if (roll < 0.5 && target) {
      operation = { recorded: true, apply: (list) => withoutTask(list, target.id) };
    } else if (roll < 0.7 && target) {
      operation = { recorded: true, apply: (list) => toggleDone(list, target.id) };
    } else if (roll < 0.85 && target) {
      const title = `Renamed ${i}`;
      operation = {
        recorded: true,
        apply: (list) => list.map((task) => (task.id === target.id ? { ...task, title } : task)),
      };
    } else if (target) {
      operation = {
        recorded: true,
        apply: (list) =>
          list.map((task) =>
            task.id === target.id ? { ...task, group: task.group === 'Today' ? 'Upcoming' : 'Today' } : task,
          ),
      };
    } else {
      continue;
    }
    tasks = operation.apply(tasks);
    operations.push(operation);
  }
  return operations;
}

describe('revertStep over random sessions', () => {
  // The reference: undoing the newest k recorded steps leaves the list that the
  // same session would have made without those k steps, every change without
  // an undo step still applied.
  it('undoing the newest steps equals replaying the session without them', () => {
    const next = random(20261014);
    for (let run = 0; run < 300; run += 1) {
      const operations = session(next, 4 + Math.floor(next() * 16));
      const steps: UndoStep[] = [];
      let tasks: readonly Task[] = [milk, call, plants];
      for (const operation of operations) {
        const after = operation.apply(tasks);
        if (operation.recorded) steps.push({ before: tasks, after });
        tasks = after;
      }
      const undone = Math.floor(next() * (steps.length + 1));
      let reverted = tasks;
      for (const recorded of steps.slice(steps.length - undone).reverse()) reverted = revertStep(reverted, recorded);

      const skipped = new Set(operations.filter((operation) => operation.recorded).slice(steps.length - undone));
      let replayed: readonly Task[] = [milk, call, plants];
      for (const operation of operations) if (!skipped.has(operation)) replayed = operation.apply(replayed);

      expect(reverted, `run ${run}, ${undone} of ${steps.length} steps undone`).toStrictEqual(replayed);
    }
  });
});
