// The sidebar's task section: a disclosure heading with the open count, and
// the list as checkboxes with titles. Titles open the task in the editor; the
// checkbox toggles `done` through the host's change operation.
import { useId, useState } from 'react';
import { createTask, openCount, type Task } from './model';
import { readTasksExpanded, writeTasksExpanded } from './taskStorage';
import { ADD_TASK_TEXT, EMPTY_TEXT, SECTION_LABEL, openCountText } from './texts';
import './tasks.css';

export interface TaskSectionProps {
  tasks: readonly Task[];
  /** The task storage key; the expansion is kept beside the list. Null: not stored. */
  storageKey: string | null;
  onToggle: (id: string) => void;
  /** Opens the task editor; a new task (from the add control) is not yet in the list. */
  onOpenTask: (task: Task) => void;
}

export function TaskSection({ tasks, storageKey, onToggle, onOpenTask }: TaskSectionProps) {
  const [expanded, setExpanded] = useState(() => (storageKey === null ? true : readTasksExpanded(storageKey)));
  const listId = useId();

  const toggleExpanded = () => {
    const next = !expanded;
    setExpanded(next);
    if (storageKey !== null) writeTasksExpanded(storageKey, next);
  };

  return (
    <section className="sidebar-tasks" aria-label={SECTION_LABEL}>
      <h2 className="sidebar-tasks-heading" tabIndex={-1}>
        <button
          type="button"
          className="sidebar-tasks-toggle"
          aria-expanded={expanded}
          aria-controls={listId}
          onClick={toggleExpanded}
        >
          <span className="sidebar-tasks-chevron" aria-hidden="true" />
          <span className="sidebar-tasks-label">{SECTION_LABEL}</span>{' '}
          <span className="sidebar-tasks-count">{openCountText(openCount(tasks))}</span>
        </button>
      </h2>
      {expanded && (
        <div id={listId} className="sidebar-tasks-body">
          {tasks.length === 0 ? (
            <p className="sidebar-tasks-empty">{EMPTY_TEXT}</p>
          ) : (
            <ul className="sidebar-tasks-list">
              {tasks.map((task) => (
                <li key={task.id} className={task.done ? 'sidebar-task is-done' : 'sidebar-task'}>
                  <input
                    type="checkbox"
                    className="sidebar-task-check"
                    checked={task.done}
                    aria-label={task.title}
                    onChange={() => onToggle(task.id)}
                  />
                  <button type="button" className="sidebar-task-title" onClick={() => onOpenTask(task)}>
                    {task.done ? <s>{task.title}</s> : task.title}
                  </button>
                </li>
              ))}
            </ul>
          )}
          <button type="button" className="sidebar-tasks-add" onClick={() => onOpenTask(createTask())}>
            <span aria-hidden="true">+</span> {ADD_TASK_TEXT}
          </button>
        </div>
      )}
    </section>
  );
}
